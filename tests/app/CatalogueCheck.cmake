# Runs lupdate over the window's sources into a fresh catalogue and checks that known texts
# are there as source strings in the context that looks them up at run time, and that lupdate
# found nothing it could not place (a tr() it cannot attribute gets a wrong context).
#   cmake -DLUPDATE=... -DSOURCE_LIST=... -DOPTIONS="..." -DWORK_DIR=... -P CatalogueCheck.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(ts ${WORK_DIR}/catalogue.ts)
separate_arguments(options UNIX_COMMAND "${OPTIONS}")
execute_process(COMMAND ${LUPDATE} ${options} @${SOURCE_LIST} -ts ${ts}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${status}):\n${out}${err}")
endif()
# lupdate's complaints name a file and line: "/path/TForm1.cpp:130: Qualifying with ...".
if("${out}${err}" MATCHES "[^\n]*:[0-9]+: [^\n]*")
  message(FATAL_ERROR "lupdate warned:\n${out}${err}")
endif()
file(READ ${ts} catalogue)

set(failures "")
# expect(CONTEXT SOURCE): SOURCE as lupdate writes it (XML-escaped) inside CONTEXT.
function(expect context source)
  string(FIND "${catalogue}" "<name>${context}</name>" start)
  if(start EQUAL -1)
    set(failures "${failures}\n  no context ${context}" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${catalogue}" ${start} -1 rest)
  string(FIND "${rest}" "</context>" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(FIND "${block}" "<source>${source}</source>" found)
  if(found EQUAL -1)
    set(failures "${failures}\n  ${context}: no source \"${source}\"" PARENT_SCOPE)
  endif()
endfunction()

# The window's own texts, in the context of the class that shows them.
expect(pelidor::app::TForm1 "Save Image")
expect(pelidor::app::TForm1 "&amp;File")
expect(pelidor::app::TForm1 "&amp;Check for Bad Sectors")
expect(pelidor::app::TForm1 "RESTORE Image To DRIVE B:")
expect(pelidor::app::TForm1 "Pelidor files (*.pld)")
expect(pelidor::app::TForm3 "Checking disk for bad sectors")
expect(pelidor::app::TAboutBox "Version %1")
expect(pelidor::app::FormatDialog "&amp;Quick format")
# Texts shown through the user port, in its context: the engines' and the window's messages.
expect(pelidor "Disk is write protected.")
expect(pelidor "ERROR opening file  ")
expect(pelidor "Image Files...")
expect(pelidor "Cannot use drive %1 (%2): %3.")
expect(pelidor "Please select a file name first.")
expect(pelidor "The disk in drive B: has been formatted.")
if(failures)
  message(FATAL_ERROR "the fresh catalogue lacks:${failures}")
endif()
message(STATUS "catalogue ${ts} holds the known texts")
