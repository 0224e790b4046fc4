#include "Diagnostics.h"
#include "TapActions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    // A tracker in simulated time with TapActions wired to a TapTempo, as in the program.
    struct Rig
    {
        Rig()
        {
            EngineDiagnostics::setStream (diagnostics);
            actions.attachTo (tapTempo);
            tracker.onCycle = [this] (const RealtimeTracker::CycleReport& report) { cycles.push_back (report.ran); };
        }

        ~Rig() { EngineDiagnostics::setStream (std::cout); }

        void tapAt (double t)
        {
            clock.setSeconds (t);
            tapTempo.tapAt (t);
        }

        void resyncAt (double t)
        {
            clock.setSeconds (t);
            actions.resync();
        }

        // Something in every history, so clearing is visible.
        void fillHistories()
        {
            for (auto& history : tracker.tempoHistories)
                history.push ({ 120.0, 0.9 });

            for (auto& history : tracker.beatHistories)
                history.push ({ 0.1, 0.9 });
        }

        bool tempoHistoriesEmpty() const
        {
            for (const auto& history : tracker.tempoHistories)
                for (const auto& entry : history.entries)
                    if (entry.confidence != 0.0)
                        return false;

            return true;
        }

        bool beatHistoriesEmpty() const
        {
            for (const auto& history : tracker.beatHistories)
                for (const auto& entry : history.entries)
                    if (entry.confidence != 0.0)
                        return false;

            return true;
        }

        /** Ticks every 100 ms from `from` through the next bar start, so one analysis cycle runs. */
        void runOneCycle (double from)
        {
            const auto before = cycles.size();

            for (auto t = from; cycles.size() == before && t < from + 10.0; t += 0.1)
            {
                clock.setSeconds (t);
                tracker.tick (t);
            }
        }

        std::ostringstream diagnostics;
        ManualClock clock;
        BeatClock beatClock { BeatClockState { 120.0, 0.0, 0.0 } };
        RealtimeTracker tracker { beatClock, TrackerSettings::createBuiltIn(), clock, RealtimeTracker::TimerMode::manual };
        TapTempo tapTempo { clock };
        TapActions actions { beatClock, tracker, clock };
        std::vector<bool> cycles;
    };
}

TEST (TapActions, TapsSetTheTempoMoveTheBeatAndClearWhatTheyShould)
{
    struct Case
    {
        const char* name;
        std::vector<double> taps;
        double expectedTempo;
        double expectedReference; // the last tap that moved the beat
        double expectedOffset;    // whole beats there
        bool tempoHistoriesCleared;
    };

    const Case cases[] = {
        // A first tap (more than 2 s after the last) only puts a beat on itself.
        { "one tap", { 10.1 }, 120.0, 10.1, 20.0, false },
        { "the second to fourth taps only collect", { 10.1, 10.5, 10.9, 11.3 }, 120.0, 10.1, 20.0, false },
        // Fifth tap: 150 BPM from 0.4 s spacing; beatsAt(11.7) was 23.2 at 120 BPM.
        { "five taps set the tempo", { 10.1, 10.5, 10.9, 11.3, 11.7 }, 150.0, 11.7, 23.0, true },
        // 1200 BPM is outside the clock's range: tempo kept, histories cleared, beat moved.
        { "too fast a tempo is refused", { 10.0, 10.05, 10.1, 10.15, 10.2 }, 120.0, 10.2, 20.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.fillHistories();

        for (auto t : c.taps)
            rig.tapAt (t);

        const auto last = c.taps.back();
        const auto clock = rig.beatClock.read();
        EXPECT_NEAR (clock.tempo, c.expectedTempo, 1.0e-9);
        EXPECT_DOUBLE_EQ (clock.referenceTime, c.expectedReference);
        EXPECT_DOUBLE_EQ (clock.beatOffset, c.expectedOffset);

        // Clears requested from another thread are taken at the next tick; at
        // this bar position no analysis cycle runs.
        rig.tracker.tick (last + 0.3);
        EXPECT_TRUE (rig.beatHistoriesEmpty());
        EXPECT_EQ (rig.tempoHistoriesEmpty(), c.tempoHistoriesCleared);
    }
}

TEST (TapActions, ATapSwallowsTheNextAnalysisCycleAndAResyncDoesNot)
{
    {
        Rig rig;
        rig.tapAt (10.1);
        rig.runOneCycle (10.2);
        rig.runOneCycle (12.2);
        EXPECT_EQ (rig.cycles, (std::vector<bool> { false, true }));
    }

    {
        Rig rig;
        rig.fillHistories();
        rig.resyncAt (10.1);

        const auto clock = rig.beatClock.read();
        EXPECT_DOUBLE_EQ (clock.referenceTime, 10.1);
        EXPECT_DOUBLE_EQ (clock.beatOffset, 20.0); // beatsAt was 20.2: bar start 20
        EXPECT_DOUBLE_EQ (clock.tempo, 120.0);

        rig.tracker.tick (10.4); // bar position 0.6: no analysis cycle
        EXPECT_FALSE (rig.beatHistoriesEmpty());
        EXPECT_FALSE (rig.tempoHistoriesEmpty());

        rig.runOneCycle (10.5);
        EXPECT_EQ (rig.cycles, (std::vector<bool> { true }));
    }
}

// RESYNC in 3/4 puts now on the start of the bar of three it falls in, and the
// once-a-bar cycle then runs three beats later, not four.
TEST (TapActions, ResyncLandsOnABarOfThree)
{
    Rig rig;
    rig.beatClock.setBeatsPerBar (3);
    rig.resyncAt (10.1); // beatsAt 20.2: the bar of three started on beat 18

    const auto clock = rig.beatClock.read();
    EXPECT_DOUBLE_EQ (clock.referenceTime, 10.1);
    EXPECT_DOUBLE_EQ (clock.beatOffset, 18.0);

    std::vector<double> cycleTimes;
    rig.tracker.onCycle = [&] (const RealtimeTracker::CycleReport&) { cycleTimes.push_back (rig.clock.nowSeconds()); };

    for (auto t = 10.2; t < 14.0; t += 0.1)
    {
        rig.clock.setSeconds (t);
        rig.tracker.tick (t);
    }

    // Bars of three beats of 0.5 s start at 10.1 + 1.5 k; each cycle runs on
    // the first tick in its bar.
    ASSERT_EQ (cycleTimes.size(), 3u) << ::testing::PrintToString (cycleTimes);

    for (size_t k = 0; k < cycleTimes.size(); ++k)
    {
        const auto barStart = 10.1 + 1.5 * (double) k;
        EXPECT_GE (cycleTimes[k], barStart - 1e-9) << k;
        EXPECT_LT (cycleTimes[k], barStart + 0.1 + 1e-9) << k;
    }
}

TEST (TapActions, DoubleAndHalfKeepTheSoundingBeatOnTheGridAndNeverJumpABeatNow)
{
    struct Case
    {
        bool doubling;
        double phase; // within beat 20 at 120 BPM (beat 20 starts at 10.0 s)
        double tempo;
        double nextBeatTime; // the first beat after now on the new grid
    };
    const Case cases[] = {
        { true, 0.0, 240.0, 10.25 },
        { true, 0.3, 240.0, 10.25 },
        { true, 0.5, 240.0, 10.5 },
        { true, 0.7, 240.0, 10.5 },
        { true, 0.999, 240.0, 10.5 },
        { false, 0.0, 60.0, 11.0 },
        { false, 0.3, 60.0, 11.0 },
        { false, 0.7, 60.0, 11.0 },
        { false, 0.999, 60.0, 11.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.doubling ? "x2 at phase " : "/2 at phase ") + std::to_string (c.phase));
        Rig rig;
        rig.fillHistories();
        const auto now = 10.0 + c.phase * 0.5;
        rig.clock.setSeconds (now);

        EXPECT_TRUE (c.doubling ? rig.actions.doubleTempo() : rig.actions.halfTempo());

        const auto state = rig.beatClock.read();
        EXPECT_DOUBLE_EQ (state.tempo, c.tempo);
        EXPECT_EQ (std::floor (state.beatsAt (now)), 20.0) << "the beat now keeps its number";

        // The sounding beat (10.0 s) is a whole beat on the new grid, and so
        // are the next ones, spaced by the new beat length.
        const auto atSounding = state.beatsAt (10.0);
        EXPECT_NEAR (atSounding, std::round (atSounding), 1e-9);

        const auto next = state.beatsAt (c.nextBeatTime);
        EXPECT_NEAR (next, 21.0, 1e-9) << "the next beat comes at " << c.nextBeatTime << " s";
        EXPECT_NEAR (state.beatsAt (c.nextBeatTime + state.beatLength()), 22.0, 1e-9);

        rig.tracker.tick (now + 0.01);
        EXPECT_TRUE (rig.tempoHistoriesEmpty());
        EXPECT_TRUE (rig.beatHistoriesEmpty());
    }
}

TEST (TapActions, DoubleAndHalfOutsideTheTempoRangeChangeNothing)
{
    struct Case
    {
        double tempo;
        bool doubling;
        bool changes;
    };
    const Case cases[] = { { 499.0, true, true }, { 499.5, true, false }, { 600.0, true, false }, { 41.0, false, true }, { 40.0, false, false }, { 25.0, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.tempo) + (c.doubling ? " x2" : " /2"));
        Rig rig;
        rig.beatClock.set ({ c.tempo, 3.0, 7.25 });
        rig.fillHistories();
        rig.clock.setSeconds (5.0);

        EXPECT_EQ (c.doubling ? rig.actions.doubleTempo() : rig.actions.halfTempo(), c.changes);

        const auto state = rig.beatClock.read();

        if (c.changes)
        {
            EXPECT_DOUBLE_EQ (state.tempo, c.doubling ? c.tempo * 2.0 : c.tempo / 2.0);
        }
        else
        {
            EXPECT_DOUBLE_EQ (state.tempo, c.tempo);
            EXPECT_DOUBLE_EQ (state.referenceTime, 3.0);
            EXPECT_DOUBLE_EQ (state.beatOffset, 7.25);
            rig.tracker.tick (5.01);
            EXPECT_FALSE (rig.tempoHistoriesEmpty()) << "a refused change leaves the tracker alone";
        }
    }
}
