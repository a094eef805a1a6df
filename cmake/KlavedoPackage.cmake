# The documents that go with the programs, and the packages CPack makes of
# whatever the install rules install (cmake --build BUILD --target package):
# klavedo_VERSION_amd64.deb on Linux (klavedo_VERSION_arm64.deb from the ARM64
# cross-build), klavedo-VERSION-win64.zip from a Windows build (the MinGW
# cross-build included). scripts/package makes them all.

set(KLAVEDO_MAINTAINER "The klavedo developers <klavedo@example.org>")

if(WIN32)
  # Text files as Windows editors expect them.
  configure_file(README.md README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
                examples/sample.dict
          DESTINATION .)
else()
  # Debian's changelog of this native package, compressed like the man pages.
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  configure_file(packaging/debian/changelog.in ${changelog} @ONLY)
  execute_process(COMMAND ${KLAVEDO_GZIP} -9nkf ${changelog} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${changelog}")
  endif()
  install(FILES README.md packaging/debian/copyright ${changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/sample.dict DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME klavedo)
set(CPACK_PACKAGE_VENDOR "The klavedo developers")
set(CPACK_PACKAGE_CONTACT "${KLAVEDO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up the copied word in a plain-text dictionary")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Installed files as root's, readable by all, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME klavedo-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # A cross-build's package is for its target, not for the machine that made it
  # (which CPack would ask dpkg for).
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KLAVEDO_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: from the libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Wayland clipboard is read through wl-paste.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wl-clipboard)
  # Dictionaries that klavedo-import turns into klavedo's layout.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dict-gcide, dict-wn, dict-foldoc, dict-jargon, dict-devil")
  # The long description; CPack puts the summary line above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"klavedo looks up the word you have just copied: copy a word anywhere, run
'klavedo DICTIONARY', and it prints that word's entry from a plain-text
dictionary of any size, read in one streaming pass. It reads the Wayland
clipboard through wl-paste when that is installed, else the X11 clipboard.
.
klavedo-import turns dictionaries in the dictd and StarDict formats, and
tab-separated glossaries, into klavedo's plain-text layout.")
endif()

include(CPack)

if(WIN32)
  include(cmake/KlavedoSetup.cmake)
endif()
