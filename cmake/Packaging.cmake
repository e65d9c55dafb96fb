# `make package`: a .deb of what `cmake --install` puts in place. Library
# dependencies come from dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time, so they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velto)
set(CPACK_PACKAGE_VENDOR "Velto")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records meetings from the system tray and uploads them to Velto")
set(CPACK_PACKAGE_DESCRIPTION
    "Velto lives in the system tray. It records a meeting, the microphone and the audio the computer plays, into one mono AAC file and uploads it with its title, speakers and sharing settings to the Velto web service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velto developers <dev@velto.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, xdg-utils")
include(CPack)
