# ostra_add_man_page (page)
#
# Compresses a roff manual page (a path below the current folder) (gzip -9n: no name or
# time stamp, so the same page always gives the same bytes) at build time and
# installs it into the section that its file name ends with.
include (GNUInstallDirs)
find_program (GZIP_PROGRAM gzip REQUIRED)

function (ostra_add_man_page page)
    get_filename_component (name "${page}" NAME)
    string (REGEX MATCH "[0-9]$" section "${name}")
    set (source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
    set (compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)

    add_custom_command (
        OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND sh -c "${GZIP_PROGRAM} -9n -c \"$1\" > \"$2\"" gzip ${source} ${compressed}
        DEPENDS ${source}
        VERBATIM)

    string (MAKE_C_IDENTIFIER "ostra_man_${name}" target)
    add_custom_target (${target} ALL DEPENDS ${compressed})
    install (FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
