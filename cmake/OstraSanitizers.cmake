# Sanitized builds and the fuzzers. Applied to every target, JUCE's sources
# included, so the runtime sees every allocation and every access.
#
#   -DOSTRA_SANITIZE=address,undefined   AddressSanitizer and UBSan
#   -DOSTRA_SANITIZE=thread              ThreadSanitizer
#   -DOSTRA_SANITIZE=realtime            RealtimeSanitizer (clang 20 or newer): our
#                                        audio callbacks marked OSTRA_NONBLOCKING
#   -DOSTRA_FUZZ=ON                      libFuzzer targets in tests/fuzz (clang)
set (OSTRA_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined, thread or realtime (empty: none)")
option (OSTRA_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

if (OSTRA_SANITIZE)
    add_compile_options (-fsanitize=${OSTRA_SANITIZE} -fno-omit-frame-pointer -g1)
    add_link_options (-fsanitize=${OSTRA_SANITIZE})

    # Clang links its runtime into executables only, so with clang the
    # embedding library (linked with --no-undefined) does not link: sanitize
    # the whole tree with GCC (scripts/sanitize.sh does), and use clang for
    # the fuzzers and RealtimeSanitizer.
endif()

if (OSTRA_FUZZ)
    if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message (FATAL_ERROR "OSTRA_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
    endif()

    if (NOT OSTRA_SANITIZE)
        message (FATAL_ERROR "OSTRA_FUZZ needs a sanitizer to report what it finds: set OSTRA_SANITIZE=address,undefined")
    endif()

    # Coverage for every target; the fuzzers link libFuzzer itself.
    add_compile_options (-fsanitize=fuzzer-no-link)
endif()
