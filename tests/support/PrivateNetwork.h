#pragma once

#include <string>

/** Guards for tests that open sockets. They run only inside a private network
    namespace (scripts/test.sh runs ctest in one), so nothing they send can
    leave the machine. */
namespace PrivateNetwork
{
    /** True when loopback is the only network interface this process can see. */
    bool isIsolated();

    /** Empty when the test may open sockets; otherwise why it must not. */
    std::string reasonToSkip();

    /** Puts 2.0.0.1/8 on lo (Art-Net's broadcast then loops back) unless it is
        there. Empty on success, otherwise what went wrong. */
    std::string ensureArtNetAddress();

    /** Routes sACN's multicast groups (239.255.0.0/16) to lo unless they are,
        so multicast loops back. Empty on success, otherwise what went wrong. */
    std::string ensureSacnMulticastRoute();

    /** Runs a command line, returning its exit code; output goes to 'output'. */
    int run (const std::string& commandLine, std::string& output);
}
