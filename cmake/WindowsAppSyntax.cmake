# The window's Windows code, checked in the Windows cross-build. Debian has no Qt for
# mingw-w64, so the window cannot be built there; instead every source of src/app is compiled
# by the cross compiler with -fsyntax-only against the host's Qt 6 headers. The compiler is
# the mingw one, so _WIN32 and its system headers (windows.h, shlobj.h) are real and the
# _WIN32 branches (SHFormatDrive, ...) are type-checked; Qt's headers see Q_OS_WIN and take
# their Windows declarations. Only Qt's generated configuration (qconfig.h) is the host's;
# nothing needs to be shimmed. Linking, moc and resources are not checked.
#   cmake ... -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DPELIDOR_BUILD_GUI=OFF \
#         -DPELIDOR_WINDOWS_APP_SYNTAX=ON        (scripts/test-windows.sh does this)
# The target pelidor_app_windows_syntax is part of the default build: a source of src/app
# that stops compiling for Windows fails the build.
if(NOT WIN32 OR NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "PELIDOR_WINDOWS_APP_SYNTAX is for the Windows cross-build")
endif()
set(PELIDOR_QT_HEADERS /usr/include/x86_64-linux-gnu/qt6 CACHE PATH
    "Qt 6 headers (the host's) for the syntax check of src/app")
if(NOT EXISTS ${PELIDOR_QT_HEADERS}/QtWidgets/QMainWindow)
  message(FATAL_ERROR "No Qt 6 Widgets headers in ${PELIDOR_QT_HEADERS} (qt6-base-dev)")
endif()

file(GLOB app_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/*.cpp)
file(RELATIVE_PATH translations_from_bindir ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/pelidor/translations)
# As src/app/CMakeLists.txt and Qt's targets compile them.
set(syntax_flags -std=c++20 -fsyntax-only -Wall -Wextra
    -I${PROJECT_SOURCE_DIR}/src
    -isystem ${PELIDOR_QT_HEADERS} -isystem ${PELIDOR_QT_HEADERS}/QtCore
    -isystem ${PELIDOR_QT_HEADERS}/QtGui -isystem ${PELIDOR_QT_HEADERS}/QtWidgets
    -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NO_DEBUG
    "-DPELIDOR_VERSION=\"${PROJECT_VERSION}\"" "-DPELIDOR_APP_ID=\"${PELIDOR_APP_ID}\""
    "-DPELIDOR_TRANSLATIONS_FROM_BINDIR=\"${translations_from_bindir}\"")
set(stamps)
foreach(source IN LISTS app_sources)
  get_filename_component(name ${source} NAME_WE)
  set(stamp ${CMAKE_BINARY_DIR}/app-windows-syntax/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_CXX_COMPILER} ${syntax_flags} -MD -MF ${stamp}.d -MT ${stamp} ${source}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${source}
    DEPFILE ${stamp}.d
    COMMENT "Checking src/app/${name}.cpp for Windows"
    VERBATIM)
  list(APPEND stamps ${stamp})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/app-windows-syntax)
add_custom_target(pelidor_app_windows_syntax ALL DEPENDS ${stamps})
