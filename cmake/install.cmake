# What `cmake --install` puts where desktops look for a program, and the package CPack builds
# from it. Included only when the project installs itself (LOGUTIL_INSTALL).
include(GNUInstallDirs)

install(TARGETS talvo-logutil talvo-logutil-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants a manual page for every program, compressed; where gzip is missing they are
# installed as they stand, which man reads as well.
find_program(LOGUTIL_GZIP gzip)
foreach(page src/app/talvo-logutil.1 src/cli/talvo-logutil-cli.1)
    get_filename_component(name ${page} NAME)
    if(LOGUTIL_GZIP)
        set(packed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
        add_custom_command(OUTPUT ${packed}
            COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${page}
                ${CMAKE_CURRENT_BINARY_DIR}/man/${name}
            COMMAND ${LOGUTIL_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/${name}
            DEPENDS ${PROJECT_SOURCE_DIR}/${page}
            VERBATIM)
        list(APPEND logutil_manpages ${packed})
    else()
        list(APPEND logutil_manpages ${PROJECT_SOURCE_DIR}/${page})
    endif()
endforeach()
add_custom_target(logutil_manpages ALL DEPENDS ${logutil_manpages})
install(FILES ${logutil_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The menu entry and its icon follow the freedesktop.org layout, which Windows and macOS do not
# read; there the program is started from its executable.
if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/src/app/talvo-logutil.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The 32-pixel icon is the window's own; the 128-pixel one is the same drawing, for menus
    # and docks that show icons larger.
    install(FILES ${PROJECT_SOURCE_DIR}/src/window/artwork/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME talvo-logutil.png)
    install(FILES ${PROJECT_SOURCE_DIR}/src/window/artwork/icon-128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        RENAME talvo-logutil.png)
endif()

# The address is a placeholder that reaches no one: whoever publishes the package sets theirs.
set(LOGUTIL_PACKAGE_CONTACT
    "Talvo Server Log Utility maintainers <maintainers@talvo-logutil.invalid>"
    CACHE STRING "Maintainer named in the packages, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME talvo-logutil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talvo")
set(CPACK_PACKAGE_CONTACT ${LOGUTIL_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Server log utility for Quake 2 server operators")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads a Quake 2 dedicated server's log into the aliases and IP addresses that players \
connected with, sorted and without repeats; loads, searches and merges an IP list file of known \
alias and address pairs, and overwrites that file with the merged values. The window is \
talvo-logutil; talvo-logutil-cli does the same without a display, for cron jobs and SSH \
sessions, and reads gzip-compressed logs.")
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
else()
    set(CPACK_GENERATOR ZIP)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps reads the libraries the program links and names the packages that hold them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
