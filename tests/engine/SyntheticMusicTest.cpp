#include "DrumLoop.h"
#include "TrackerSimulation.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    struct Outcome
    {
        double firstStateTwo, finalTempo, medianErrorMs, worstErrorMs;
        int finalState;
    };

    Outcome play (double bpm, double firstBeat, bool withTaps, double seconds = 60.0)
    {
        const DrumLoop loop { bpm, firstBeat, 44100.0 };
        TrackerSimulation sim (44100.0);

        std::vector<double> taps;

        if (withTaps)
            for (int k = 2; k < 7; ++k)
                taps.push_back (loop.beatTime (k));

        sim.run (loop.render (seconds), taps);
        const auto accuracy = measureBeats (sim.clockBeats (seconds - 10.0, seconds), bpm, firstBeat);

        return { sim.firstStateTwoSeconds, sim.finalTempo, accuracy.medianErrorMs, accuracy.worstErrorMs, sim.finalState };
    }
}

// Bounds are those observed to be stable (see the printed figures), with margin.
TEST (SyntheticMusic, LocksOnTempoAndBeatWithinTheSearchRangeOrAfterTaps)
{
    struct Case
    {
        double bpm;
        double firstBeat;
        bool taps;
    };
    const Case cases[] = { { 124.0, 0.21, false }, { 96.0, 0.37, true }, { 124.0, 0.21, true }, { 140.0, 0.13, true } };

    for (const auto& c : cases)
    {
        const auto o = play (c.bpm, c.firstBeat, c.taps);
        std::cout << c.bpm << " BPM" << (c.taps ? " with taps" : "") << ": state 2 at " << o.firstStateTwo
                  << " s, final tempo " << o.finalTempo << ", final state " << o.finalState
                  << ", beat error median " << o.medianErrorMs << " ms, worst " << o.worstErrorMs << " ms\n";

        EXPECT_NEAR (o.finalTempo, c.bpm, 0.3) << c.bpm;
        EXPECT_EQ (o.finalState, 2) << c.bpm;
        EXPECT_GE (o.firstStateTwo, 0.0) << c.bpm;
        EXPECT_LE (o.firstStateTwo, 12.0) << c.bpm;
        EXPECT_LT (o.medianErrorMs, 15.0) << c.bpm;
        EXPECT_LT (o.worstErrorMs, 25.0) << c.bpm;
    }
}

// From its start at 120 BPM the tracker searches about 15 to 20 percent either
// side of the clock's tempo. 96 and 140 BPM lie at the edge of that: it settles
// where four clock beats span a whole number of the music's beats (3 of 96 BPM
// at 128; 5 of 140 BPM at 112) and stays there until the operator taps.
TEST (SyntheticMusic, WithoutTapsFarTemposSettleOnARelatedTempo)
{
    struct Case
    {
        double bpm;
        double firstBeat;
        double settlesAt;
    };

    for (auto c : { Case { 96.0, 0.37, 128.0 }, Case { 140.0, 0.13, 112.0 } })
    {
        const auto o = play (c.bpm, c.firstBeat, false);
        std::cout << c.bpm << " BPM without taps: final tempo " << o.finalTempo << ", final state " << o.finalState << "\n";
        EXPECT_NEAR (o.finalTempo, c.settlesAt, 0.5) << c.bpm;
    }
}
