/*
 * Tells whether this process sees only loopback, and prepares lo for the Art-Net and sACN tests by
 * running ip through juce::ChildProcess. Each ensure function first checks isolation, so no
 * address or route is changed outside a private namespace. It then checks again after its change,
 * so a command that exits 0 but leaves nothing in place still reports failure. Each returns empty
 * on success and otherwise a reason.
 */
#include "PrivateNetwork.h"

#include <juce_core/juce_core.h>

namespace PrivateNetwork
{
    bool isIsolated()
    {
        // /proc/self/net follows this process's namespace; /sys/class/net would
        // show the namespace that mounted /sys.
        const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/net/dev").loadFileAsString());
        int interfaces = 0;

        for (const auto& line : lines)
        {
            // In /proc/net/dev only the interface lines have "name:". The two header lines have no
            // colon.
            if (! line.contains (":"))
                continue;

            ++interfaces;

            if (line.upToFirstOccurrenceOf (":", false, false).trim() != "lo")
                return false;
        }

        // Exactly one interface, lo, is required. An unreadable or empty file gives 0 interfaces
        // and counts as not isolated.
        return interfaces == 1;
    }

    std::string reasonToSkip()
    {
        if (! isIsolated())
            return "this test opens sockets and runs only in a private network namespace "
                   "(scripts/test.sh, or: unshare -rn bash -c 'ip link set lo up && ...')";

        return {};
    }

    int run (const std::string& commandLine, std::string& output)
    {
        juce::ChildProcess process;

        if (! process.start (juce::String (commandLine)))
        {
            output = "cannot start: " + commandLine;
            return -1;
        }

        // All output is read first. The wait then gives the process up to 10 s to finish before
        // the exit code is taken.
        output = process.readAllProcessOutput().toStdString();
        process.waitForProcessToFinish (10000);
        return (int) process.getExitCode();
    }

    std::string ensureArtNetAddress()
    {
        if (! isIsolated())
            return reasonToSkip();

        const auto hasAddress = [] {
            std::string out;
            return run ("ip -4 -o addr show dev lo", out) == 0 && juce::String (out).contains ("inet 2.0.0.1/8");
        };

        if (hasAddress())
            return {};

        std::string out;
        // Its result is ignored; the add and the second check decide success.
        run ("ip link set lo up", out);

        if (run ("ip addr add 2.0.0.1/8 dev lo", out) != 0 || ! hasAddress())
            return "cannot put 2.0.0.1/8 on lo (needs root in the namespace): " + out;

        return {};
    }

    std::string ensureSacnMulticastRoute()
    {
        if (! isIsolated())
            return reasonToSkip();

        const auto hasRoute = [] {
            std::string out;
            return run ("ip -4 route show table all 239.255.0.0/16", out) == 0 && juce::String (out).contains ("dev lo");
        };

        if (hasRoute())
            return {};

        std::string out;
        run ("ip link set lo up", out);

        if (run ("ip route add 239.255.0.0/16 dev lo src 127.0.0.1", out) != 0 || ! hasRoute())
            return "cannot route 239.255.0.0/16 to lo (needs root in the namespace): " + out;

        return {};
    }
}
