# Warnings on the project's own code only. They are errors only where LOGUTIL_WERROR asks for it:
# the project's own builds (presets, scripts, CI) do; a packager's build with its own flags and a
# newer compiler must not fail on a warning that compiler adds.
option(LOGUTIL_WERROR "Treat warnings in the project's own code as errors" OFF)

function(logutil_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive-)
        if(LOGUTIL_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
        if(LOGUTIL_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
    target_compile_features(${target} PUBLIC cxx_std_20)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
endfunction()
