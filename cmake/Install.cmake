# Installation (cmake --install build --prefix DIR, DESTDIR honoured) and the
# Debian package of ./dev package.
#
# The programs' own shared library goes into a private folder,
# lib/<triplet>/marlin (/usr/lib/x86_64-linux-gnu/marlin/ in the package),
# where the programs find it through their RUNPATH
# ($ORIGIN/../lib/<triplet>/marlin), wherever the tree is put: the copies
# linked for that path into build/installed/ (programs/CMakeLists.txt;
# MARLIN_LIBRARY_DIR is set in the top CMakeLists.txt). The host layer is
# inside the programs, and the library needs nothing but the C library.
install(TARGETS installed_marlin installed_minnow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tackle LIBRARY DESTINATION ${MARLIN_LIBRARY_DIR})

# marlin(1) in English and German; minnow(1) is the same page.
install(FILES man/marlin.1 man/minnow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/de/marlin.1 man/de/minnow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence (LICENSE, MIT) as Debian's machine-readable copyright file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" permission "${licence}")
string(STRIP "${permission}" permission)
string(REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REPLACE "\n" "\n " permission "${permission}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: marlin\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${permission}\n")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The marlin developers")
set(CPACK_PACKAGE_CONTACT "The marlin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CP/M 2.2 emulator for the Linux terminal (Z80 and Intel 8080)")
set(CPACK_PACKAGE_DESCRIPTION
    "marlin runs 8-bit CP/M 2.2 .COM programs on an emulated Z80, minnow on an\n emulated Intel 8080, with a German command line, batch jobs and a debugger.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# The disk formats of image drives come from cpmtools' definitions. libdsk,
# which the programs load only for image drives, is named here: the
# package's computed dependencies cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS cpmtools)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libdsk4)
set(CPACK_STRIP_FILES ON)
include(CPack)
