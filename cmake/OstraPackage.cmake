# The Debian package: `cpack` in the build folder (or the target
# ostra_package) makes ostra_<version>_amd64.deb from the install rules.
# Its library dependencies come from the binaries (dpkg-shlibdeps); the
# libraries JUCE opens at run time and the programs Ostra starts are
# declared here, since no binary names them.
include (GNUInstallDirs)

set (OSTRA_PACKAGE_MAINTAINER "Orrery Forge <ostra@orreryforge.invalid>"
     CACHE STRING "The Maintainer field of the Debian package")

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ostra)
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_VENDOR "Orrery Forge")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "beat tracker that sends the beat of live music to the show")
set (CPACK_PACKAGE_DESCRIPTION
     "Ostra listens to the music of a live show through an audio input (JACK or\n"
     "ALSA), finds its tempo and beat as it plays, and sends that beat to an\n"
     "Ableton Link session, MIDI beat clock, the lights of a MIDI controller,\n"
     "an Art-Net DMX channel and a metronome click. The operator corrects it\n"
     "with TAP and RESYNC from the keyboard, the mouse, MIDI or OSC.\n"
     "\n"
     "The package holds the program with its window or headless (with a\n"
     "systemd user unit), the offline analyser ostra-analyse, and the\n"
     "library libostra-core for programs that host Ostra's session.")
string (REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The package installs where the build was configured to (/usr unless told
# otherwise): the user unit names the program by its full path.
set (CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set (CPACK_STRIP_FILES ON)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTRA_PACKAGE_MAINTAINER}")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# X11 libraries and libcurl: opened by JUCE at run time (window, update
# check). xdg-utils: xdg-open opens the manual and a downloaded release.
set (CPACK_DEBIAN_PACKAGE_DEPENDS
     "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2, libcurl4, xdg-utils")
# A JACK server gives the lowest latency; JUCE's file chooser uses zenity or
# kdialog when one is there.
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
set (CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog")

# What every Debian package carries in its documentation folder: the
# copyright and, for a package built outside a Debian source package, a
# changelog in Debian's format. The date honours SOURCE_DATE_EPOCH.
string (TIMESTAMP ostra_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set (ostra_package_dir ${CMAKE_BINARY_DIR}/package)
configure_file (${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${ostra_package_dir}/changelog @ONLY)
add_custom_command (
    OUTPUT ${ostra_package_dir}/changelog.gz
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${ostra_package_dir}/changelog ${ostra_package_dir}/changelog.gz
    DEPENDS ${ostra_package_dir}/changelog
    VERBATIM)
add_custom_target (ostra_package_changelog ALL DEPENDS ${ostra_package_dir}/changelog.gz)
install (FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${ostra_package_dir}/changelog.gz
         DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostra)

include (CPack)

# Builds everything the package installs, then the package itself.
add_custom_target (ostra_package
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    USES_TERMINAL
    VERBATIM)
add_dependencies (ostra_package ostra ostra-analyse ostra_core ostra_icons ostra_man_ostra_1
                  ostra_man_ostra_analyse_1 ostra_package_changelog)
set (OSTRA_PACKAGE_FILE ${CMAKE_BINARY_DIR}/ostra_${PROJECT_VERSION}_amd64.deb
     CACHE INTERNAL "The Debian package that ostra_package makes")
