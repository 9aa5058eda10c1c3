# The Debian package (scripts/package): cpack -G DEB over the install rules. The package
# installs to /usr: /usr/bin/velmar (the front that is run), /usr/libexec/velmar/velmar-manager
# (the manager it becomes), /usr/bin/velmar-sim, /usr/lib/systemd/system/velmar.service,
# /usr/lib/sysusers.d/velmar.conf, /usr/share/velmar/demo-root, the manual pages and the
# package's documents under /usr/share/doc/velmar. Its version is the project's.
# VELMAR_PACKAGE_MAINTAINER: packaging/CMakeLists.txt (it also signs the changelog).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMAR_PACKAGE_MAINTAINER}")
# The summary must not begin with the package's name; every line stays under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC-side server of the Velmar home-automation bus")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmar Manager polls the room, external and heating controllers on the\n"
    "RS-485 bus (serial port or TCP through the Linkel), publishes their state\n"
    "as files and to display panels, executes events and configures the\n"
    "controllers. It runs headless as the systemd service velmar.service (user\n"
    "velmar, data root /var/lib/velmar), or with its windows.\n"
    "\n"
    "Includes the bus simulator velmar-sim and a demo data root in\n"
    "/usr/share/velmar/demo-root.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The unit is written at install time for CMAKE_INSTALL_PREFIX: with DESTDIR staging that is
# /usr, as on the target, instead of the staging directory. With DESTDIR CPack installs to
# CPACK_INSTALL_PREFIX, which otherwise is the configured prefix (/usr/local).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The Qt libraries the programs link come from dpkg-shlibdeps where it exists (dpkg-dev; it
# needs file(1) too); else the list below. The SQLite driver is a plugin, loaded at run time,
# so no tool finds it.
find_program(VELMAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VELMAR_FILE file)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite (>= 6.4)")
if(VELMAR_DPKG_SHLIBDEPS AND VELMAR_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", libqt6core6 (>= 6.4), libqt6network6 (>= 6.4), libqt6serialport6 (>= 6.4)"
         ", libqt6sql6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6gui6 (>= 6.4)"
         ", libqt6widgets6 (>= 6.4), libstdc++6 (>= 12), libc6 (>= 2.34)")
endif()

# postinst: creates the velmar user (systemd-sysusers) and reloads systemd, where present.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
