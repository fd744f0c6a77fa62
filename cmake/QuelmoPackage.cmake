# The Debian package, made from the install rules: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelmo")
set(CPACK_PACKAGE_CONTACT "Quelmo <quelmo@quelmo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTML colour codes and FONT tags, in Japanese")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small tool in Japanese for people who write HTML by hand: colours to #RRGGBB codes and
decimal red, green and blue, FONT tags copied to the clipboard, and the text and background
colours of a web page. It remembers its state and runs one copy at a time.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://quelmo.example/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Depends: the libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Japanese text needs a Japanese font; Wayland desktops run it natively with the
# Wayland plugin; Qt's own dialogs speak Japanese with Qt's catalogue; HTTPS pages are checked
# against the system's trusted certificates.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk, qt6-wayland, qt6-translations-l10n, ca-certificates")
include(CPack)
