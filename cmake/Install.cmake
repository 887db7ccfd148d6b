# Installation (cmake --install build --prefix DIR, DESTDIR honoured) and the
# Debian package of ./dev package.
#
# The programs find libtackle.so in the library folder beside their own
# (RUNPATH $ORIGIN/../lib...), wherever the tree is put: the copies linked for
# that into build/installed/ (programs/CMakeLists.txt). The host layer is
# inside the programs, and the library needs nothing but the C library.
include(GNUInstallDirs)

install(TARGETS installed_marlin installed_minnow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tackle LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# marlin(1) in English and German; minnow(1) is the same page.
install(FILES man/marlin.1 man/minnow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/de/marlin.1 man/de/minnow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "marlin")
set(CPACK_PACKAGE_CONTACT "marlin maintainers <marlin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CP/M 2.2 emulator for the Linux terminal (Z80 and Intel 8080)")
set(CPACK_PACKAGE_DESCRIPTION
    "marlin runs 8-bit CP/M 2.2 .COM programs on an emulated Z80, minnow on an\n emulated Intel 8080, with a German command line, batch jobs and a debugger.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
