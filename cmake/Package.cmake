# `cpack -G DEB` in a Release build folder makes quorna_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorna)
set(CPACK_PACKAGE_VENDOR Pellwick)
set(CPACK_PACKAGE_CONTACT "Quorna maintainers <maintainers@users.noreply.c-seed-b379071b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search the content of many XML files at once")
# Wrapped as Debian wants it: lines of at most 80 characters. CPack puts the
# summary before it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorna searches the text, comments, CDATA sections and processing\n"
    "instructions of many XML files for one or more search texts, and lists every\n"
    "match with its file, its tag and its value. The matches open in an editor at\n"
    "their line, or go into a text file, the clipboard or a spreadsheet.\n"
    "\n"
    "quorna-search runs the same search from the command line: it reads files,\n"
    "folders, lists of paths and standard input, and prints tab-separated rows,\n"
    "JSON Lines or grep-like lists of files, for scripts and pipes.")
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

# What Debian asks of every package: a machine-readable copyright file and a
# changelog, gzipped without a name or time stamp inside.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quorna)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${GZIP_EXECUTABLE} -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${changelog_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
    VERBATIM)
add_custom_target(quorna_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog_gz} DESTINATION ${doc_dir})

# The binaries lose the compiler's notes (.comment, .note) as dh_strip does it.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripNotes.cmake)

include(CPack)
