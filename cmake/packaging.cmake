# The Debian package: `cpack -G DEB` in a build directory makes
# corvexa_<version>_<arch>.deb from the install rules, with /usr as prefix.
set(CORVEXA_PACKAGE_CONTACT "Corvexa maintainers <maintainers@corvexa.example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvexa)
# The one version, from project(); cmake/docfiles.cmake holds the changelog to it.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvexa")
set(CPACK_PACKAGE_CONTACT "${CORVEXA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop chat over raw TCP")
set(CPACK_PACKAGE_DESCRIPTION "Corvexa is a small desktop TCP chat tool. One window offers a client that
connects to a host and port and a server that listens on a port and greets
the peer it accepts. Text goes on the wire exactly as typed, as UTF-8, so the
peer can be another Corvexa or any program that speaks raw text over TCP,
such as nc, socat or telnet.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The program goes in stripped, as with `cmake --install --strip`.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the libraries the binary links (dpkg-shlibdeps):
# the Debian Qt runtime packages, which also carry the X11 platform plugin.
# The fonts are declared besides, as no library link reveals them: the window's
# stored layout is measured in Arial, and Liberation Sans is the font with
# Arial's metrics that fontconfig puts in its place.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# TLS verifies servers against the system's trusted certificates.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")

include(CPack)
