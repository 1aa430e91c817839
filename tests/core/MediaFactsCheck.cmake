# No source file outside the media table names a medium: neither its sector count (2880, 2400,
# 1440, 720, 3360, 3444, 5760) nor its name ("1.44MB 3.5 Disk", "1.68MB DMF Disk", the "1.44MB"
# of messages, the "1.44M" of --media). Comments may give examples; code and its texts read them from the table.
#   cmake -DSOURCE_DIR=<project source> -P MediaFactsCheck.cmake
#
# Allowed, each with the reason:
#   src/core/Media.h  the media table itself
cmake_policy(SET CMP0057 NEW)
set(allowed src/core/Media.h)
set(counts "[^0-9A-Za-z_.](2880|2400|1440|720|3360|3444|5760)[^0-9]")
set(names "(1\\.44 ?M|1\\.2 ?M|720 ?K|360 ?K|1\\.68 ?M|1\\.72 ?M|2\\.88 ?M|320 ?K|180 ?K|160 ?K|3\\.5 Disk|5\\.25 Disk|DMF Disk)")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(scanned 0)
set(found "")
foreach(source IN LISTS sources)
  file(READ ${SOURCE_DIR}/${source} text)
  # Only code and its strings count: line comments are taken out first.
  string(REGEX REPLACE "//[^\n]*" "" code "\n${text}\n")
  set(hits "")
  string(REGEX MATCHALL "${counts}" count_hits "${code}")
  string(REGEX MATCHALL "${names}" name_hits "${code}")
  list(APPEND hits ${count_hits} ${name_hits})
  if(source IN_LIST allowed)
    if(NOT count_hits OR NOT name_hits)
      message(FATAL_ERROR "${source} names no medium: the patterns are stale")
    endif()
    continue()
  endif()
  math(EXPR scanned "${scanned} + 1")
  if(hits)
    list(JOIN hits "', '" shown)
    list(APPEND found "${source}: '${shown}'")
  endif()
endforeach()
if(scanned EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src")
endif()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "media facts outside the media table (src/core/Media.h); read them from "
                      "its rows:\n  ${text}")
endif()
message(STATUS "${scanned} source files name no medium outside the media table")
