#include "RealtimeTracker.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
    // A tracker driven by hand at 60 BPM, so that beatsAt(t) = t and the bar
    // position is t modulo 4. It is never prepared: ticks analyse nothing and
    // the analysis cycle works on the histories the test fills.
    struct HandDriven
    {
        BeatClock clock { { 60.0, 0.0, 0.0 } };
        ManualClock time;
        RealtimeTracker tracker { clock, TrackerSettings::createBuiltIn(), time, RealtimeTracker::TimerMode::manual };
        std::vector<RealtimeTracker::CycleReport> cycles;

        HandDriven()
        {
            tracker.onCycle = [this] (const auto& r) { cycles.push_back (r); };
        }

        void tickAt (double t)
        {
            time.setSeconds (t);
            tracker.tick (t);
        }

        void fillTempo (double tempo, double confidence)
        {
            for (auto& h : tracker.tempoHistories)
                for (auto offset : { -0.1, 0.0, 0.1, -0.1, 0.0, 0.1 })
                    h.push ({ tempo + offset, confidence });
        }

        // 30 of 48 entries: a history of equal confidences has nothing above its mean.
        void fillBeat (double phase, double confidence)
        {
            tracker.clearBeatHistoriesNow();

            for (auto& h : tracker.beatHistories)
                for (int i = 0; i < 30; ++i)
                    h.push ({ phase, confidence });
        }
    };
}

TEST (RealtimeTracker, AnalysisCycleRunsOncePerBar)
{
    HandDriven d;

    for (auto t : { 3.9, 4.05, 4.15, 4.6, 7.95, 8.3 })
        d.tickAt (t);

    ASSERT_EQ (d.cycles.size(), 2u);
    EXPECT_EQ (d.cycles[0].time, 4.05);
    EXPECT_EQ (d.cycles[1].time, 8.3);
    EXPECT_EQ (d.tracker.getTrackingState(), 0) << "empty histories";
}

// In 3/4 the once-a-bar cycle comes every three beats: at 60 BPM, on each
// whole multiple of 3 s (within the first tick of the bar).
TEST (RealtimeTracker, AnalysisCycleRunsOnceEveryBarOfThree)
{
    HandDriven d;
    d.clock.setBeatsPerBar (3);

    // From mid-bar: the first tick of all would run a cycle wherever it falls.
    for (int i = 6; i <= 130; ++i)
        d.tickAt (i * 0.1);

    std::vector<double> times;

    for (const auto& c : d.cycles)
        times.push_back (c.time);

    ASSERT_EQ (times.size(), 4u);

    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (times[i], 3.0 * (double) (i + 1), 0.1 + 1e-9) << i;
}

TEST (RealtimeTracker, RestartSwallowsExactlyOneCycle)
{
    HandDriven d;
    d.tracker.restartBeatTracking();

    for (auto t : { 0.1, 1.0, 4.1, 5.0, 8.1 })
        d.tickAt (t);

    ASSERT_EQ (d.cycles.size(), 3u);
    EXPECT_FALSE (d.cycles[0].ran);
    EXPECT_TRUE (d.cycles[1].ran);
    EXPECT_TRUE (d.cycles[2].ran);
}

TEST (RealtimeTracker, TempoEstimatesNearTheClockApplyRoundedOthersWaitForTheLongTermHistory)
{
    {
        // 121.125 is exact in binary: halves round away from zero, to 121.13.
        HandDriven d;
        d.clock.set ({ 120.0, 0.0, 0.0 });
        d.fillTempo (121.125, 0.9);
        d.tickAt (0.1);
        EXPECT_TRUE (d.cycles.at (0).tempoApplied);
        EXPECT_EQ (d.clock.getTempo(), 121.13);
        EXPECT_DOUBLE_EQ (d.clock.beatsAt (0.1), 0.2) << "the beat stays continuous";
    }
    {
        // 131 is 10 or more away from 120: it waits for the long-term history.
        HandDriven d;
        d.clock.set ({ 120.0, 0.0, 0.0 });
        d.fillTempo (131.0, 0.9);
        d.tickAt (0.1);
        EXPECT_FALSE (d.cycles.at (0).tempoApplied);
        EXPECT_EQ (d.cycles.at (0).tempoScore, 0.0);
        EXPECT_EQ (d.clock.getTempo(), 120.0);
    }
}

TEST (RealtimeTracker, PhaseCorrectionMovesTheBeatUnlessThePhaseIsZero)
{
    HandDriven d;
    d.fillBeat (0.0, 1.0);
    d.tickAt (0.1);
    EXPECT_GT (d.cycles.at (0).beat.confidence, 0.8);
    EXPECT_FALSE (d.cycles.at (0).phaseApplied);
    EXPECT_EQ (d.clock.beatsAt (0.1), 0.1);

    d.tickAt (1.0);
    d.fillBeat (0.1, 1.0);
    d.tickAt (4.1);
    ASSERT_TRUE (d.cycles.at (1).phaseApplied);
    const auto phase = d.cycles[1].beat.phase;
    EXPECT_GT (phase, 0.09);
    EXPECT_LT (phase, 0.1);
    EXPECT_DOUBLE_EQ (d.clock.beatsAt (4.1), 4.1 - phase) << "later onsets delay the clock";

    for (const auto& h : d.tracker.beatHistories)
        EXPECT_EQ (h.analyse().confidence, 0.0) << "histories cleared after a correction";
}

TEST (RealtimeTracker, TrackingStateFromTheTwoScores)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double t, b;
        int state;
    };

    for (auto c : { Case { 0.5, 0.5, 2 }, Case { 0.4, 0.4, 1 }, Case { 0.9, 0.3, 0 }, Case { 0.33, 2.0, 0 },
                    Case { 0.34, 0.66, 2 }, Case { nan, 1.0, 0 }, Case { 1.0, nan, 0 } })
        EXPECT_EQ (RealtimeTracker::trackingStateFor (c.t, c.b), c.state) << c.t << " " << c.b;
}

TEST (RealtimeTracker, ClearRequestsFromAnotherThreadTakeEffectBeforeTheNextCycle)
{
    HandDriven d;
    d.fillTempo (60.0, 0.9);
    d.fillBeat (0.1, 1.0);

    std::thread other ([&] { d.tracker.clearTempoHistories(); d.tracker.clearBeatHistories(); });
    other.join();

    d.tickAt (0.1);
    EXPECT_EQ (d.cycles.at (0).tempo.confidence, 0.0);
    EXPECT_EQ (d.cycles.at (0).beat.confidence, 0.0);
    EXPECT_EQ (d.clock.beatsAt (0.1), 0.1);
}

TEST (RealtimeTracker, TimerRunsOnItsOwnAndStopsOnDestruction)
{
    BeatClock clock;
    std::atomic<int> cycles { 0 };

    {
        RealtimeTracker tracker (clock, TrackerSettings::createBuiltIn(), MonotonicClock::instance());
        tracker.onCycle = [&] (const auto&) { cycles.fetch_add (1); };
        tracker.prepareToPlay (512, 48000.0);

        // At 120 BPM a bar is 2 s; the first tick in a bar's first half runs a cycle.
        for (int i = 0; i < 60 && cycles.load() == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    EXPECT_GE (cycles.load(), 1);
}
