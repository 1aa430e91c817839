# Libraries the program loads with dlopen() on first use instead of linking them.
#
#   pelidor_loaded_library(<out-var> <imported-target>)
#
# sets <out-var> to the soname of the target's shared library (what dlopen() must be given:
# the name the run-time package installs, not the development symlink) and records the
# Debian package that holds it in the global property PELIDOR_LOADED_PACKAGES, for the
# Depends of the package (dpkg-shlibdeps sees only linked libraries).
function(pelidor_loaded_library out target)
  get_target_property(location ${target} IMPORTED_LOCATION)
  if(NOT location)
    get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
  endif()
  if(NOT location)
    get_target_property(location ${target} INTERFACE_LINK_LIBRARIES)
    list(FILTER location INCLUDE REGEX "\\.so$")
  endif()
  if(NOT location OR NOT EXISTS "${location}")
    message(FATAL_ERROR "The shared library of ${target} was not found (${location})")
  endif()
  file(REAL_PATH "${location}" real)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dump
                  RESULT_VARIABLE status ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" matched "${dump}")
  if(NOT status EQUAL 0 OR NOT matched)
    message(FATAL_ERROR "The soname of ${real} could not be read with ${CMAKE_OBJDUMP}")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  set(${out} "${soname}" PARENT_SCOPE)
  # The package of the file the soname names, in the library's own directory; on a merged
  # /usr the package may have installed it under /lib.
  get_filename_component(directory "${real}" DIRECTORY)
  string(REGEX REPLACE "^/usr/lib" "/lib" unmerged "${directory}")
  find_program(PELIDOR_DPKG_QUERY dpkg-query)
  if(PELIDOR_DPKG_QUERY)
    foreach(candidate "${directory}/${soname}" "${unmerged}/${soname}")
      execute_process(COMMAND ${PELIDOR_DPKG_QUERY} -S "${candidate}"
                      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
        set_property(GLOBAL APPEND PROPERTY PELIDOR_LOADED_PACKAGES "${CMAKE_MATCH_1}")
        break()
      endif()
    endforeach()
  endif()
endfunction()
