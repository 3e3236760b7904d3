# What `cmake --install` lays out and the Debian package CPack makes of it (scripts/package).
# Only what a user runs or reads goes in: the console, velmor-scramble, the manual page, the
# README and sample configuration files; nothing of the tests, benchmarks or REST stand-in.

install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/db.ini" "${PROJECT_SOURCE_DIR}/packaging/server.ini"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor-install-utility)
set(CPACK_PACKAGE_VERSION "${VELMOR_FULL_VERSION}")
set(CPACK_PACKAGE_VENDOR "Velmor ERP")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Velmor ERP Install Utility: console to set up and update Velmor ERP servers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A window and a command line for the administrator of a Velmor ERP server: it checks the\n"
  "database connection and the REST API described by db.ini and server.ini, stores passwords\n"
  "in their scrambled form, runs SQL blocks and read-only queries over every entity database\n"
  "with a record and a run history on the server, and starts or stops the server's back end.\n"
  "Configuration is read from --ini-dir, VELMOR_INI_DIR or /etc/velmor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmor ERP <soporte@velmor.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its MySQL driver as a plug-in at run time, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-mysql")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
