// Measures the Link output against a Link peer of its own, in the process:
// the phase error between the beat clock and the session after convergence,
// and how fast the peer sees Ostra come and go. Run it inside a private
// network namespace. With "ms" the output runs on the program's millisecond
// counter (as in the app), and the error is read on that counter too.

#include "LinkOutput.h"
#include "TestLinkPeer.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
    template <typename Predicate>
    double secondsUntil (const ClockSource& clock, Predicate p, double timeout)
    {
        const auto start = clock.nowSeconds();

        while (! p() && clock.nowSeconds() - start < timeout)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        return clock.nowSeconds() - start;
    }

    void printStats (const char* what, std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        std::cout << what << ": n " << v.size() << ", median " << juce::String (v[v.size() / 2], 2)
                  << ", max " << juce::String (v.back(), 2) << ", min " << juce::String (v.front(), 2) << std::endl;
    }
}

int main (int argc, char** argv)
{
    const bool msCounter = argc > 1 && juce::String (argv[1]) == "ms";
    const PreciseClock preciseClock;
    const ClockSource& clock = msCounter ? static_cast<const ClockSource&> (MonotonicClock::instance()) : preciseClock;

    juce::ScopedJuceInitialiser_GUI gui;
    BeatClock beatClock;
    TestLinkPeer peer (120.0);
    secondsUntil (clock, [] { return false; }, 0.5);

    // Discovery and leaving, ten rounds.
    std::vector<double> join, leave;
    {
        LinkOutput output (beatClock, clock);

        for (int i = 0; i < 10; ++i)
        {
            output.enable (true);
            join.push_back (1000.0 * secondsUntil (preciseClock, [&] { return peer.numPeers() == 1; }, 10.0));
            secondsUntil (preciseClock, [] { return false; }, 0.5);
            output.enable (false);
            leave.push_back (1000.0 * secondsUntil (preciseClock, [&] { return peer.numPeers() == 0; }, 10.0));
            secondsUntil (preciseClock, [] { return false; }, 0.2);
        }
    }

    printStats ("enable to peer seeing Ostra (ms)", join);
    printStats ("disable to peer seeing none (ms)", leave);

    // Phase: join, converge for 20 s, then sample every 10 ms for 60 s.
    LinkOutput output (beatClock, clock);
    output.enable (true);
    secondsUntil (clock, [&] { return output.isInitialised() && output.numPeers() == 1; }, 5.0);
    secondsUntil (clock, [] { return false; }, 20.0);

    std::vector<double> errors;
    const auto start = preciseClock.nowSeconds();

    while (preciseClock.nowSeconds() - start < 60.0)
    {
        secondsUntil (preciseClock, [] { return false; }, 0.01);

        const auto r = peer.read();
        const auto local = beatClock.read();
        const auto t = msCounter ? clock.nowSeconds() : r.localSeconds;
        errors.push_back (std::abs (phaseErrorMs (local.barPositionAt (t, beatClock.getBeatsPerBar()), r.phase,
                                                  (double) output.getTempoMultiplier(), local.tempo)));
    }

    std::cout << (msCounter ? "[millisecond counter] " : "[microsecond clock] ");
    printStats ("|phase error| after convergence over 60 s (ms)", errors);
    return 0;
}
