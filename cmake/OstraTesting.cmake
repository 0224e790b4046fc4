# ostra_add_gtest (name SOURCES ... [LIBRARIES ...] [NETWORK] [JACK] [DISPLAY]
#                  [PROBE] [OWN_MAIN] [TESTS name ...] [TIMEOUT seconds]
#                  [DISCOVERY_FILTER filter])
#
# One GoogleTest executable and its ctest entries.
# - NETWORK: its tests bind fixed ports, join Link or send Art-Net; they take
#   the lock "ostra_network", so no two of them ever meet in the test
#   command's one network namespace.
# - JACK: links the JACK server fixture (a dummy-backend server per test).
# - DISPLAY: its tests open windows on an Xvfb that the binary starts itself.
# - PROBE: links the allocation, lock and system-call hooks of the real-time
#   probe, which must replace the C library's functions in the whole binary.
# - OWN_MAIN: the sources bring main() (no gtest_main).
# - TESTS: registers these tests of the fixture one by one (each a ctest entry
#   with TIMEOUT) instead of discovering them.
function (ostra_add_gtest name)
    cmake_parse_arguments (PARSE_ARGV 1 arg "NETWORK;JACK;DISPLAY;PROBE;OWN_MAIN"
                           "TIMEOUT;DISCOVERY_FILTER" "SOURCES;LIBRARIES;TESTS")

    add_executable (${name} ${arg_SOURCES})
    target_link_libraries (${name} PRIVATE ${arg_LIBRARIES} ostra_test_support ostra_flags GTest::gtest)

    if (NOT arg_OWN_MAIN)
        target_link_libraries (${name} PRIVATE GTest::gtest_main)
    endif()

    if (arg_PROBE)
        target_link_libraries (${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,ostra_test_probe>)
    endif()

    if (arg_JACK)
        target_link_libraries (${name} PRIVATE ostra_test_jack)
    endif()

    set (properties)
    if (arg_NETWORK OR arg_DISPLAY)
        list (APPEND properties RESOURCE_LOCK ostra_network)
    endif()

    if (arg_TESTS)
        foreach (test IN LISTS arg_TESTS)
            add_test (NAME ${test} COMMAND ${name} --gtest_filter=${test})
            set_tests_properties (${test} PROPERTIES ${properties} TIMEOUT ${arg_TIMEOUT})
        endforeach()
        return()
    endif()

    if (arg_TIMEOUT)
        list (APPEND properties TIMEOUT ${arg_TIMEOUT})
    endif()

    set (filter)
    if (arg_DISCOVERY_FILTER)
        set (filter TEST_FILTER "${arg_DISCOVERY_FILTER}")
    endif()

    if (properties)
        gtest_discover_tests (${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${properties})
    else()
        gtest_discover_tests (${name} DISCOVERY_TIMEOUT 60 ${filter})
    endif()
endfunction()
