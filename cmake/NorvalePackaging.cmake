# The Debian package: `cpack -G DEB` in the build folder (./norvale package)
# makes norvale_VERSION_ARCH.deb of everything `cmake --install` puts under
# /usr. The libraries it needs are found by dpkg-shlibdeps; the others are
# what the program loads at run time without linking them.
set(CPACK_PACKAGE_NAME norvale)
set(CPACK_PACKAGE_VENDOR Brackwell)
set(CPACK_PACKAGE_CONTACT "Brackwell <support@brackwell.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a press release and e-mail it to chosen journalists")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Norvale leads a small business through four steps: its contact information, the press\n"
    "release, the target media chosen from tables of journalists and outlets, and the mailing,\n"
    "one message per recipient through the user's mail server or straight to each recipient's\n"
    "mail exchanger. Stopped mailings can be finished later, and removed addresses are never mailed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0)  # xz on every core
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11/Wayland platform plugins and the spell checker's dictionary.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, hunspell-en-us")
# Help page and links open in the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
