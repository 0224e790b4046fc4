# Compile flags for our own targets, kept in one place.
#
# The engine's arithmetic is specified to the float/double, so no fast-math
# and no contraction of a*b+c into fused multiply-adds: both change rounding.
add_library (ostra_flags INTERFACE)

target_compile_options (ostra_flags INTERFACE
    -ffp-contract=off
    -fno-fast-math
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion
    -Wunused -Woverloaded-virtual)

if (CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_definitions (ostra_flags INTERFACE DEBUG=1 _DEBUG=1)
else()
    target_compile_definitions (ostra_flags INTERFACE NDEBUG=1)
endif()

# JUCE's own sources are not ours to keep warning-free.
function (ostra_mark_system_includes target)
    get_target_property (dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if (dirs)
        set_target_properties (${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${dirs}")
    endif()
endfunction()
