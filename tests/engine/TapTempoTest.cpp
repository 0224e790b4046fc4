/*
 * Tests tap tempo in simulated time: TapRecorder sets a manual clock before each tap and records
 * tempo and reset events as strings, while each tap's tapCount is caught in a private diagnostics
 * stream. The expectations show a reset on the first tap of a sequence and on each tap that yields
 * a tempo, a tempo only from the fifth tap on, a restart after a pause longer than two seconds,
 * and a tempo that one stray tap does not move.
 */
#include "Diagnostics.h"
#include "TapTempo.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{
    struct TapRecorder
    {
        ManualClock clock;
        TapTempo tapTempo { clock };
        std::vector<std::string> events;
        std::ostringstream diagnostics;

        TapRecorder()
        {
            // The bpm is printed with four decimals, so 120 becomes "tempo 120.0000".
            tapTempo.addTempoListener ([this] (double bpm) { events.push_back ("tempo " + juce::String (bpm, 4).toStdString()); });
            tapTempo.addResetListener ([this] { events.push_back ("reset"); });
            // Diagnostics go to this stream so tapCount lines can be compared; the destructor
            // points them back at std::cout so later tests never write into a destroyed stream.
            EngineDiagnostics::setStream (diagnostics);
        }

        ~TapRecorder() { EngineDiagnostics::setStream (std::cout); }

        void tapAt (double t)
        {
            clock.setSeconds (t);
            tapTempo.tap();
        }
    };
}

TEST (TapTempo, FiveEvenTapsGiveTheTempoThenEveryTapMovesTheBeat)
{
    TapRecorder r;

    for (auto t : { 10.0, 10.5, 11.0, 11.5, 12.0 })
        r.tapAt (t);

    // Five taps 0.5 s apart: the first resets, the next three only count, and the fifth gives 60 /
    // 0.5 = 120 BPM and then resets.
    EXPECT_EQ (r.events, (std::vector<std::string> { "reset", "tempo 120.0000", "reset" }));
    EXPECT_EQ (r.diagnostics.str(), "tapCount 1\ntapCount 2\ntapCount 3\ntapCount 4\ntapCount 5\n");

    // Taps 10.5 to 12.6: estimates 0.5 x4, 1.6/3, 0.55, 0.6; the median stays 0.5.
    r.events.clear();
    r.tapAt (12.6);
    EXPECT_EQ (r.events, (std::vector<std::string> { "tempo 120.0000", "reset" }));
    EXPECT_TRUE (r.diagnostics.str().find ("tapCount 5\ntapCount 5\n") != std::string::npos);
}

TEST (TapTempo, PausesLongerThanTwoSecondsStartANewSequence)
{
    struct Case
    {
        double gap;
        bool restarts;
    };

    // A gap of exactly 2.0 s still continues the sequence; only longer gaps restart it, which
    // tapCount staying at 1 shows.
    for (auto c : { Case { 2.0, false }, Case { 2.001, true }, Case { 3.5, true } })
    {
        TapRecorder r;
        r.tapAt (10.0);
        r.events.clear();
        r.tapAt (10.0 + c.gap);

        EXPECT_EQ (r.events.size(), c.restarts ? 1u : 0u) << c.gap;
        EXPECT_TRUE (r.diagnostics.str().find (c.restarts ? "tapCount 1\ntapCount 1\n" : "tapCount 1\ntapCount 2\n") != std::string::npos) << c.gap;
    }
}

TEST (TapTempo, TapsFarApartOnlyResync)
{
    TapRecorder r;

    for (int i = 0; i < 8; ++i)
        r.tapAt (5.0 + 3.5 * i);

    EXPECT_EQ (r.events, std::vector<std::string> (8, "reset"));
}

TEST (TapTempo, OneStrayTapIsOutvoted)
{
    TapRecorder r;

    for (auto t : { 1.0, 1.6, 2.2, 2.9, 3.4 }) // the fourth tap is 0.1 s late at 100 BPM
        r.tapAt (t + 10.0);

    // events[0] is the first tap's reset, so the tempo is the second event; 100 BPM is a 0.6 s
    // beat, though the intervals around the late tap are 0.7 s and 0.5 s.
    EXPECT_EQ (r.events[1], "tempo 100.0000");
}
