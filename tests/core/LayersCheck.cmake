# The folders of src/ form layers, and an #include only points down: a folder includes its
# own headers and those of folders below it in this order, never one above it.
#   cmake -DSOURCE_DIR=<project source> -P LayersCheck.cmake
# From the bottom: core (no OS, no Qt, nothing of ours), sys (services of the operating
# system: safe file writing, naming, UTF-8 paths), image (the image file), formats (the disk
# model and the image formats that read and write it), fat (the FAT file system, read from
# bytes), drive (drives and the system), engine (the engines), listing (listings for the
# user port), mount (an image served as a folder), catalog (the catalogue's database), then the
# two front ends, which never include each other.
cmake_policy(SET CMP0057 NEW)
set(layers core sys image formats fat drive engine listing mount catalog cli app)
set(front_ends cli app)

set(found "")
set(scanned 0)
list(LENGTH layers count)
foreach(index RANGE 0 ${count})
  if(index EQUAL count)
    break()
  endif()
  list(GET layers ${index} folder)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR scanned "${scanned} + 1")
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([a-z0-9_]+)/.*$" "\\1" target "${line}")
      list(FIND layers ${target} target_index)
      if(target_index EQUAL -1)
        continue()  # not a folder of src/
      endif()
      if(target_index GREATER index OR
         (NOT target STREQUAL folder AND folder IN_LIST front_ends AND target IN_LIST front_ends))
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        list(APPEND found "${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(scanned EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src")
endif()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "includes that point up (layers from the bottom: ${layers}):\n  ${text}")
endif()
message(STATUS "${scanned} source files include only their own layer and those below it")
