# `cpack -G DEB` in a Release build folder makes quorna_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorna)
set(CPACK_PACKAGE_VENDOR Pellwick)
set(CPACK_PACKAGE_CONTACT "Quorna maintainers <maintainers@users.noreply.c-seed-b379071b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search the content of many XML files at once")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorna searches the text, comments, CDATA sections and processing instructions of many XML files for one or more search texts and lists every match with its file and tag. quorna-search is the same search for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The XML parser must be at least the version with the fixes the set-up asks for;
# the minimum is read from the set-up's list so the two cannot drift apart.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/debian-packages.txt expat_line REGEX "^libexpat1[ \t]+>=")
string(REGEX REPLACE "^libexpat1[ \t]+>=[ \t]*([^ \t]+).*$" "\\1" expat_minimum "${expat_line}")
if(NOT expat_minimum OR expat_minimum STREQUAL expat_line)
    message(FATAL_ERROR "scripts/debian-packages.txt names no minimum for libexpat1")
endif()
# Run-time needs the libraries do not show: opening files with their
# application, and the window icon (an SVG, drawn by Qt's image plugin in the
# Liberation font).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "xdg-utils, fonts-liberation, libqt6svg6, libexpat1 (>= ${expat_minimum})")

include(CPack)
