# What `cmake --install` puts where desktops and servers look for a program, and the two packages
# CPack builds from it: talvo-logutil-cli (the command line program, which needs no display) and
# talvo-logutil (the window). Included only when the project installs itself (LOGUTIL_INSTALL);
# the window's part only where it is built (LOGUTIL_WINDOW).
include(GNUInstallDirs)

# Each component and its program, which is also its package's name.
set(logutil_componentnames cli)
set(logutil_programs talvo-logutil-cli)
if(LOGUTIL_WINDOW)
    list(APPEND logutil_componentnames window)
    list(APPEND logutil_programs talvo-logutil)
endif()

install(TARGETS talvo-logutil-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
if(LOGUTIL_WINDOW)
    install(TARGETS talvo-logutil RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
endif()

# The packages' programs lose the sections a Debian package leaves out (the compiler's name in
# .comment, .note), as dh_strip removes them, when the install strips.
find_program(LOGUTIL_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(LOGUTIL_OBJCOPY)
    foreach(component program IN ZIP_LISTS logutil_componentnames logutil_programs)
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${LOGUTIL_OBJCOPY}\" --remove-section=.comment
                    --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()" COMPONENT ${component})
    endforeach()
endif()

# Debian wants a manual page for every program, and the changelog, compressed; where gzip is
# missing they are installed as they stand, which man and zless read as well.
set(LOGUTIL_PACKAGE_CONTACT
    "Talvo Server Log Utility maintainers <maintainers@talvo-logutil.invalid>"
    CACHE STRING "Maintainer named in the packages, as \"Name <address>\"")
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
find_program(LOGUTIL_GZIP gzip)
function(logutil_packed source name result)
    if(LOGUTIL_GZIP)
        set(packed ${CMAKE_CURRENT_BINARY_DIR}/packed/${name}.gz)
        add_custom_command(OUTPUT ${packed}
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/packed/${name}
            COMMAND ${LOGUTIL_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/packed/${name}
            DEPENDS ${source}
            VERBATIM)
        set(${result} ${packed} PARENT_SCOPE)
    else()
        set(${result} ${source} PARENT_SCOPE)
    endif()
endfunction()
# Each program's page and the changelog are made with the program, so that building the program
# alone (as on a server) leaves everything its install needs.
logutil_packed(${PROJECT_SOURCE_DIR}/src/cli/talvo-logutil-cli.1 talvo-logutil-cli.1 climanpage)
logutil_packed(${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog changelog changelog)
add_custom_target(logutil_packed_cli ALL DEPENDS ${climanpage} ${changelog})
add_dependencies(talvo-logutil-cli logutil_packed_cli)
install(FILES ${climanpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
if(LOGUTIL_WINDOW)
    logutil_packed(${PROJECT_SOURCE_DIR}/src/app/talvo-logutil.1 talvo-logutil.1 windowmanpage)
    # The changelog is made by the command line program's target alone, as one rule of two
    # targets could be run twice at once.
    add_custom_target(logutil_packed_window ALL DEPENDS ${windowmanpage})
    add_dependencies(logutil_packed_window logutil_packed_cli)
    add_dependencies(talvo-logutil logutil_packed_window)
    install(FILES ${windowmanpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
endif()

# Each package carries the licence, in Debian's machine-readable form, and the changelog.
foreach(component package IN ZIP_LISTS logutil_componentnames logutil_programs)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The command line program's completion for bash, and examples of running its nightly merge
# for each of several servers from a systemd timer and from logrotate, and its live watch as a
# service.
install(FILES ${PROJECT_SOURCE_DIR}/src/cli/completion.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME talvo-logutil-cli COMPONENT cli)
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/server/talvo-logutil-merge@.service
    ${PROJECT_SOURCE_DIR}/examples/server/talvo-logutil-merge@.timer
    ${PROJECT_SOURCE_DIR}/examples/server/talvo-logutil-merge.conf
    ${PROJECT_SOURCE_DIR}/examples/server/q2server.logrotate
    ${PROJECT_SOURCE_DIR}/examples/server/talvo-logutil-watch@.service
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talvo-logutil-cli/examples COMPONENT cli)

# The menu entry and its icon follow the freedesktop.org layout, which Windows and macOS do not
# read; there the program is started from its executable.
if(LOGUTIL_WINDOW AND UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/src/app/talvo-logutil.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
    # The 32-pixel icon is the window's own; the 128-pixel one is the same drawing, for menus
    # and docks that show icons larger.
    install(FILES ${PROJECT_SOURCE_DIR}/src/window/artwork/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME talvo-logutil.png COMPONENT window)
    install(FILES ${PROJECT_SOURCE_DIR}/src/window/artwork/icon-128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        RENAME talvo-logutil.png COMPONENT window)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/talvo-logutil.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME talvo-logutil COMPONENT window)
endif()

set(CPACK_PACKAGE_NAME talvo-logutil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talvo")
set(CPACK_PACKAGE_CONTACT ${LOGUTIL_PACKAGE_CONTACT})
# Each package has a summary of its own, the first line of its description below.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
else()
    set(CPACK_GENERATOR ZIP)
endif()
set(CPACK_COMPONENTS_ALL ${logutil_componentnames})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE talvo-logutil)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps reads the libraries each program links and names the packages that hold them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME talvo-logutil-cli)
# Run-time dependencies dpkg-shlibdeps cannot see, as the programs load these libraries when a
# history first needs them instead of linking them: libcrypto (libssl3, or libssl3t64 on later
# releases) for both, and libpq (libpq5) for the command line program; the window opens only the
# SQLite history beside its list. Each is named by the package that holds the library built
# against, where dpkg can tell.
function(logutil_packageof library fallback result)
    set(package ${fallback})
    find_program(LOGUTIL_DPKG_QUERY dpkg-query)
    if(LOGUTIL_DPKG_QUERY AND EXISTS "${library}")
        file(REAL_PATH "${library}" file)
        execute_process(COMMAND ${LOGUTIL_DPKG_QUERY} --search "${file}"
            OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
        if(failed EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9.+-]*)[:,]")
            set(package ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${result} ${package} PARENT_SCOPE)
endfunction()
logutil_packageof("${OPENSSL_CRYPTO_LIBRARY}" libssl3 logutil_cryptopackage)
logutil_packageof("${PostgreSQL_LIBRARY}" libpq5 logutil_libpqpackage)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${logutil_libpqpackage}, ${logutil_cryptopackage}")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS ${logutil_cryptopackage})
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME talvo-logutil)
# The first line is the summary; the lines after it are the long description.
set(CPACK_COMPONENT_CLI_DESCRIPTION "Quake 2 server log utility, for the command line
Reads the logs of a Quake 2 dedicated server into the aliases and IP addresses
that players connected with, sorted and without repeats; searches and merges
an IP list file of known alias and address pairs. It needs no display, for
cron jobs, systemd timers and SSH sessions on a game server, and reads logs
as log rotation leaves them: plain or compressed with gzip, bzip2, xz or
zstd.
.
This package holds the command line program, talvo-logutil-cli, with its
bash completion and examples of a nightly merge from a systemd timer and
from logrotate. The window is in the package talvo-logutil.")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION "Quake 2 server log utility, a desktop window
Reads the log of a Quake 2 dedicated server into the aliases and IP addresses
that players connected with, sorted and without repeats; loads, searches and
merges an IP list file of known alias and address pairs, and overwrites that
file with the merged values.
.
This package holds the window, talvo-logutil, with its menu entry. The same
work without a display is the package talvo-logutil-cli.")

include(CPack)
