/*
 * Checks BeatClock's derived beat and bar positions, its tempo changes that keep the beat count
 * continuous, the tempos and bar lengths it accepts, resync to the beat or bar below, and that a
 * reader thread only ever sees whole states. The last test checks PhaseTrigger, which runs its
 * callback as a bar position moves into the first half of the bar.
 */
#include "BeatClock.h"
#include "PhaseTrigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

TEST (BeatClock, DerivedValuesAndTempoChanges)
{
    // The default state counts two beats a second from beat 0 at time 0, so 10.1 s gives 20.2
    // beats.
    BeatClock clock;
    EXPECT_DOUBLE_EQ (clock.beatsAt (10.1), 20.2);
    // 20.2 beats in bars of four leave 0.2 beats into the bar.
    EXPECT_NEAR (clock.barPositionAt (10.1), 0.2, 1e-12);
    EXPECT_LT (clock.barPositionAt (-0.1), 0.0) << "negative before beat 0";

    // The change time becomes the new reference, and the beat count there becomes the offset, so
    // the count goes on from 20.2 at the new rate.
    clock.setTempo (130.0, 10.1);
    const auto s = clock.read();
    EXPECT_EQ (s.tempo, 130.0);
    EXPECT_EQ (s.referenceTime, 10.1);
    EXPECT_DOUBLE_EQ (s.beatOffset, 20.2);
    EXPECT_DOUBLE_EQ (clock.beatsAt (10.1), 20.2) << "the beat count is continuous";

    // Accepted tempos lie strictly between 20 and 999, and NaN is refused. A refused call leaves
    // the whole state untouched, including the reference time, although it passes 50.0.
    for (auto refused : { 999.0, 20.0, 1000.0, -5.0, std::numeric_limits<double>::quiet_NaN() })
    {
        clock.setTempo (refused, 50.0);
        EXPECT_EQ (clock.read().tempo, 130.0) << refused;
        EXPECT_EQ (clock.read().referenceTime, 10.1) << refused;
    }

    clock.setTempo (998.99, 11.0);
    EXPECT_EQ (clock.getTempo(), 998.99);
}

TEST (BeatClock, ResyncToBeatAndBar)
{
    struct Case
    {
        double beats;
        double toBeat;
        double toBar;
    };

    // Resync floors rather than truncates: 13.9 goes to beat 13 and bar 12, -0.2 goes to beat -1
    // and bar -4, and 8.0, already on a bar line, stays.
    for (auto c : { Case { 13.9, 13.0, 12.0 }, Case { -0.2, -1.0, -4.0 }, Case { 8.0, 8.0, 8.0 } })
    {
        // At 60 BPM beatsAt(t) = t, so t = c.beats.
        BeatClock beat ({ 60.0, 0.0, 0.0 });
        beat.resyncToBeat (c.beats);
        EXPECT_EQ (beat.read().beatOffset, c.toBeat) << c.beats;
        EXPECT_EQ (beat.read().referenceTime, c.beats);

        BeatClock bar ({ 60.0, 0.0, 0.0 });
        bar.resyncToBar (c.beats);
        EXPECT_EQ (bar.read().beatOffset, c.toBar) << c.beats;
    }
}

// A bar of three: the position within the bar and RESYNC count in threes, and
// only 3 and 4 are taken as bar lengths.
TEST (BeatClock, BarsOfThreeOrFour)
{
    struct Case
    {
        int beatsPerBar;
        double beats, position, toBar;
    };

    // The position keeps the sign of the beat count (-0.2 stays -0.2 in three), while resync
    // floors to the bar below (-3). For example, 11.5 beats in three lie 2.5 past bar 9.
    for (auto c : { Case { 4, 13.9, 1.9, 12.0 }, Case { 3, 13.9, 1.9, 12.0 }, Case { 3, 11.5, 2.5, 9.0 },
                    Case { 3, 17.25, 2.25, 15.0 }, Case { 3, -0.2, -0.2, -3.0 }, Case { 3, 9.0, 0.0, 9.0 },
                    Case { 4, 11.5, 3.5, 8.0 } })
    {
        SCOPED_TRACE (std::to_string (c.beatsPerBar) + " beats per bar at beat " + std::to_string (c.beats));

        // At 60 BPM beatsAt(t) = t.
        BeatClock clock ({ 60.0, 0.0, 0.0 });
        clock.setBeatsPerBar (c.beatsPerBar);
        EXPECT_EQ (clock.getBeatsPerBar(), c.beatsPerBar);
        EXPECT_NEAR (clock.barPositionAt (c.beats), c.position, 1e-12);
        // The snapshot's own barPositionAt, given the bar length, must agree with the clock's.
        EXPECT_NEAR (clock.read().barPositionAt (c.beats, c.beatsPerBar), c.position, 1e-12);

        clock.resyncToBar (c.beats);
        EXPECT_EQ (clock.read().beatOffset, c.toBar);
        EXPECT_EQ (clock.read().referenceTime, c.beats);
    }

    BeatClock clock;
    EXPECT_EQ (clock.getBeatsPerBar(), 4) << "four by default";
    clock.setBeatsPerBar (3);

    // Every refused length leaves the earlier accepted 3 in place.
    for (auto refused : { 0, 1, 2, 5, 6, 7, -3 })
    {
        clock.setBeatsPerBar (refused);
        EXPECT_EQ (clock.getBeatsPerBar(), 3) << refused;
    }
}

// Readers on another thread must only ever see whole updates: every state
// written here satisfies referenceTime = 2 * beatOffset, tempo = 100 + beatOffset.
TEST (BeatClock, ReadersNeverSeeHalfAnUpdate)
{
    BeatClock clock ({ 100.0, 0.0, 0.0 });
    std::atomic<bool> done { false };
    std::atomic<long> torn { 0 }, reads { 0 };

    std::thread reader ([&] {
        while (! done.load())
        {
            const auto s = clock.read();

            if (s.referenceTime != 2.0 * s.beatOffset || s.tempo != 100.0 + s.beatOffset)
                torn.fetch_add (1);

            reads.fetch_add (1);
        }
    });

    // Writes go on until the reader has read many times while they ran: on a
    // busy machine the reader may not start before a fixed number of writes end.
    int i = 0;

    // At least 2^18 writes run, and writing continues until the reader has made 1000 reads.
    while (i < (1 << 18) || reads.load() < 1000)
    {
        ++i;
        clock.set ({ 100.0 + i, 2.0 * i, (double) i });
    }

    done.store (true);
    reader.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_GE (reads.load(), 1000);
    // After the join, the last write is the one read.
    EXPECT_EQ (clock.read().beatOffset, (double) i);
}

TEST (PhaseTrigger, RunsOnceEachTimeThePositionEntersTheFirstHalf)
{
    int runs = 0;
    PhaseTrigger trigger ([&] { ++runs; });

    struct Step
    {
        double position;
        int runsAfter;
    };
    // A run needs a position below 0.5 after one at or above 0.5. 0.5 itself counts as outside,
    // and repeated positions inside the first half run nothing.
    const Step steps[] = { { 3.9, 0 }, { 0.05, 1 }, { 0.15, 1 }, { 0.6, 1 }, { 3.95, 1 }, { 0.3, 2 }, { 0.49, 2 }, { 0.5, 2 }, { 0.0, 3 } };

    for (const auto& s : steps)
    {
        trigger.update (s.position);
        EXPECT_EQ (runs, s.runsAfter) << "at " << s.position;
    }

    // 0.7 releases the latch and 0.1 sets it again, but nothing runs while disabled.
    trigger.enabled = false;
    trigger.update (0.7);
    trigger.update (0.1);
    EXPECT_EQ (runs, 3) << "a disabled trigger still latches but runs nothing";
    EXPECT_TRUE (trigger.latched);
}
