# The Debian package of the native saver: install rules for the X11 and Wayland programs,
# the pellarune command that picks one, the screen saver daemon configuration, manual page,
# copyright and changelog, and CPack's DEB generator set up
# so that `cpack` in the native build tree writes pellarune_<version>_<arch>.deb.
# include() this from the native build after the pellarune, pellarune-wayland and
# pellarune-launcher targets exist.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH PELLARUNE_TREE)
set(PELLARUNE_PACKAGING_DIR ${PELLARUNE_TREE}/packaging/linux)
set(PELLARUNE_PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)

# A native package's version is its changelog's: refuse to build one where the two disagree.
file(STRINGS ${PELLARUNE_PACKAGING_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^pellarune \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/linux/changelog does not start with a \"pellarune (VERSION)\" entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/linux/changelog is at ${CMAKE_MATCH_1}, the project at ${PROJECT_VERSION}: "
                      "add a changelog entry for ${PROJECT_VERSION}")
endif()

configure_file(${PELLARUNE_PACKAGING_DIR}/pellarune.6.in ${PELLARUNE_PACKAGE_BUILD_DIR}/pellarune.6 @ONLY)
configure_file(${PELLARUNE_PACKAGING_DIR}/copyright ${PELLARUNE_PACKAGE_BUILD_DIR}/copyright @ONLY)

# Debian wants the manual page and the changelog compressed, without the file name and time
# in the gzip header (-n), so that the same sources give the same package.
set(compressed_docs)
foreach(source ${PELLARUNE_PACKAGE_BUILD_DIR}/pellarune.6 ${PELLARUNE_PACKAGING_DIR}/changelog)
  cmake_path(GET source FILENAME name)
  set(target_file ${PELLARUNE_PACKAGE_BUILD_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${target_file}
    COMMAND gzip -9 -n -c ${source} > ${target_file}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_docs ${target_file})
endforeach()
add_custom_target(pellarune_package_docs ALL DEPENDS ${compressed_docs})

# Read-only relocations, as Debian's own builds link.
foreach(program pellarune pellarune-wayland pellarune-launcher)
  target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()

# The X11 saver stays where XScreenSaver looks for its display modes; the command on the
# PATH finds both savers relative to itself (platform/launcher).
install(TARGETS pellarune RUNTIME DESTINATION libexec/xscreensaver)
install(TARGETS pellarune-wayland RUNTIME DESTINATION libexec/pellarune)
install(TARGETS pellarune-launcher RUNTIME DESTINATION bin)
install(FILES ${PELLARUNE_PACKAGING_DIR}/pellarune.xml DESTINATION share/xscreensaver/config)
install(FILES ${PELLARUNE_PACKAGE_BUILD_DIR}/pellarune.6.gz DESTINATION share/man/man6)
install(FILES ${PELLARUNE_PACKAGE_BUILD_DIR}/copyright ${PELLARUNE_PACKAGE_BUILD_DIR}/changelog.gz
        DESTINATION share/doc/pellarune)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellarune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "digital clock drawn as a panel of dots, a screen saver")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pellarune authors <pellarune@example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HOME_PAGE_URL})
if(HOME_PAGE_URL STREQUAL HOME_PAGE_PLACEHOLDER)
  message(STATUS "Home page: the placeholder ${HOME_PAGE_URL} (set PELLARUNE_HOME_PAGE_URL or -DHOME_PAGE_URL)")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# F1 opens the home page through xdg-open; the saver runs without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_ENHANCES xscreensaver)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The staged directories are made with the umask of the build, which a build under umask 077
# would ship as rwx------ (the saver installed where only root reaches it).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_directory_modes.cmake)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack puts the summary first and indents every line of this text by one space; an empty line
# becomes the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pellarune shows the local time as an LED matrix would: hours, minutes and
seconds in large dot digits over a shimmering grid of dim dots, with the day
of the week and the day of the month below, on every monitor.

It runs full screen on its own, where a few keys change and save the shape
of the dots and the zoom of the clock and of the background, or as a display
mode of XScreenSaver, whose settings dialog offers the same five settings.

The pellarune command covers every output of a Wayland session too (sway,
Hyprland, KDE Plasma and other compositors with wlr-layer-shell; a full-screen
window on the others), started by the desktop's idle daemon. It never locks
the session.")
include(CPack)

# The package as a user gets it: contents, control fields, lintian, the manual page, the
# configuration file, and XScreenSaver running the shipped program (tests/package).
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
add_test(NAME package.debian
         COMMAND "${Python3_EXECUTABLE}" "${PELLARUNE_TREE}/tests/package/check_debian_package.py"
                 --build-dir "${CMAKE_BINARY_DIR}" --cpack "${CMAKE_CPACK_COMMAND}"
                 --version "${PROJECT_VERSION}")
set_tests_properties(package.debian PROPERTIES
  LABELS package
  TIMEOUT 300
  ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
