#include "BeatOutputScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// The beat outputs' timing in simulated time: the scheduler is stepped to
// each time it asks for, as its thread would be woken.

namespace
{
    using Output = BeatOutputScheduler::Output;

    struct Fired
    {
        int beat;
        double time;
    };

    struct SchedulerRun
    {
        BeatClock beatClock { BeatClockState { 120.0, 0.0, 0.0 } };
        BeatOutputScheduler scheduler { beatClock };
        std::map<int, std::vector<Fired>> fired; // by output
        double now = 0.0;

        SchedulerRun()
        {
            for (int o = 0; o < BeatOutputScheduler::numOutputs; ++o)
                scheduler.setOutput ((Output) o, [this, o] (int beat) { fired[o].push_back ({ beat, now }); });
        }

        // Steps from `from` to `until`, each time to the next due time the scheduler gives.
        void run (double from, double until)
        {
            for (now = from; now < until; now = scheduler.process (now))
            {
            }
        }
    };
}

TEST (BeatOutputScheduler, EachOutputFiresAtItsBeatPlusItsOwnOffsetOnly)
{
    const Output outputs[] = { BeatOutputScheduler::dmx, BeatOutputScheduler::osc, BeatOutputScheduler::midiFeedback };

    // At 120 BPM a beat every 0.5 s; -120 ms fires from the prediction, before its beat.
    for (const auto moved : outputs)
    {
        for (const auto offsetMs : { -120.0, 45.0, 500.0, -500.0 })
        {
            SCOPED_TRACE ("output " + std::to_string ((int) moved) + ", " + std::to_string (offsetMs) + " ms");

            SchedulerRun r;
            r.scheduler.setOffsetMs (moved, offsetMs);
            r.run (0.05, 10.02);

            for (const auto o : outputs)
            {
                const auto expectedOffset = o == moved ? offsetMs / 1000.0 : 0.0;
                const auto& got = r.fired[(int) o];

                // From beat 1 (beat 0 is where the run starts) to the last one due
                // before the end, each once and in order; at -500 ms beat 1 was
                // due at 0 s, before the run, and fires at once.
                const auto last = (int) ((10.02 - expectedOffset) / 0.5 - 1.0e-9);
                ASSERT_EQ ((int) got.size(), last) << "output " << (int) o;

                for (size_t i = 0; i < got.size(); ++i)
                {
                    EXPECT_EQ (got[i].beat, 1 + (int) i);
                    EXPECT_NEAR (got[i].time, std::max (0.05, got[i].beat * 0.5 + expectedOffset), 1.0e-5)
                        << "beat " << got[i].beat;
                }
            }
        }
    }
}

TEST (BeatOutputScheduler, ATempoChangeOrResyncIsFollowedFromTheNextLook)
{
    SchedulerRun r;
    r.scheduler.setOffsetMs (BeatOutputScheduler::osc, -100.0);
    r.run (0.05, 1.2);

    // At 1.2 s (beat 2.4) the tempo becomes 150 BPM: beat 3 at 1.2 + 0.6 × 0.4 = 1.44 s.
    r.beatClock.setTempo (150.0, 1.2);
    r.run (1.2, 1.9);

    const auto& dmx = r.fired[BeatOutputScheduler::dmx];
    const auto& osc = r.fired[BeatOutputScheduler::osc];
    ASSERT_EQ (dmx.size(), 4u); // beats 1 to 4, the last at 1.84
    EXPECT_NEAR (dmx[2].time, 1.44, 1.0e-6);
    EXPECT_NEAR (dmx[3].time, 1.84, 1.0e-6);
    ASSERT_GE (osc.size(), 4u);
    EXPECT_NEAR (osc[2].time, 1.34, 1.0e-6);
    EXPECT_NEAR (osc[3].time, 1.74, 1.0e-6);

    // RESYNC at 2.3 s (beat 5.15) puts beat 4 there: the outputs fire it at once.
    r.run (1.9, 2.3);
    ASSERT_EQ (dmx.size(), 5u);
    r.beatClock.resyncToBar (2.3);
    r.run (2.3, 2.301);
    ASSERT_EQ (dmx.size(), 6u);
    EXPECT_EQ (dmx.back().beat, 4);
    EXPECT_EQ (dmx.back().time, 2.3);
    EXPECT_EQ (osc.back().beat, 4);
    EXPECT_EQ (osc.back().time, 2.3);
}

TEST (BeatOutputScheduler, NonFiniteOffsetsCountAsZeroAndTheWaitIsNeverZero)
{
    SchedulerRun r;

    for (const auto bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        r.scheduler.setOffsetMs (BeatOutputScheduler::dmx, bad);
        EXPECT_EQ (r.scheduler.getOffsetMs (BeatOutputScheduler::dmx), 0.0);
    }

    // Exactly at a beat (and a hair before it, by rounding) the next look is still ahead.
    for (const auto t : { 0.5, 0.5 - 1.0e-12, 1.0e6 })
        EXPECT_GE (r.scheduler.process (t) - t, BeatOutputScheduler::minWaitSeconds) << t;
}
