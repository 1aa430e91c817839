# The Debian package: `cpack -G DEB` in the build folder (or `cmake --build BUILD --target
# package`) makes pelidor_VERSION_ARCH.deb from what `cmake --install` puts under /usr.
# Its Depends come from dpkg-shlibdeps and the libraries loaded on first use; the desktop, MIME and icon caches are refreshed by
# the dpkg triggers of desktop-file-utils, shared-mime-info and the icon theme, so the
# package has no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelidor)
set(CPACK_PACKAGE_VENDOR "Pelidor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy whole floppy disks to image files and back")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(PELIDOR_PACKAGE_MAINTAINER "Pelidor developers <pelidor@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELIDOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/pelidor/pelidor")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries pelidor-cli loads on first use (cmake/LoadedLibraries.cmake) are not linked, so
# dpkg-shlibdeps cannot see them: their packages are named here.
get_property(loaded_packages GLOBAL PROPERTY PELIDOR_LOADED_PACKAGES)
if(loaded_packages)
  list(REMOVE_DUPLICATES loaded_packages)
  list(JOIN loaded_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
# The long description; CPack indents it and marks the blank line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION "Pelidor copies a whole PC floppy disk, sector for sector, into one image file
(.pld), and writes such an image back onto a floppy, with internal drives
(/dev/fd0) and USB floppy drives. It lists the root directory of a disk or an
image, keeps a free-text description in each image, and formats disks with a
fresh FAT12 file system. It knows the 1.44 MB, 720 KB, 1.2 MB and 360 KB media.

The package holds the main window (pelidor) and the command-line companion
pelidor-cli, which also converts between Pelidor images and bare sector
images for emulators.")
include(CPack)
