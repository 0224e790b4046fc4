#include "FakeMidiDevices.h"
#include "JackMidiQueue.h"
#include "FrameClock.h"
#include "MidiClock.h"

#include "RealtimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    struct TickStats
    {
        int ticks = 0;
        double meanIntervalMs = 0, worstDeviationMs = 0;
    };

    // Runs the loop in simulated time: each pass costs `overheadMs` on top of
    // its sleep, as a scheduler's wake-up delay would.
    TickStats simulate (ClockTicker& ticker, double startMs, double durationMs, double overheadMs)
    {
        TickStats stats;
        std::vector<double> tickTimes;

        for (auto now = startMs; now < startMs + durationMs; now += ticker.sleepMs() + overheadMs)
            if (ticker.pass (now))
                tickTimes.push_back (now);

        stats.ticks = (int) tickTimes.size();

        if (tickTimes.size() > 1)
            stats.meanIntervalMs = (tickTimes.back() - tickTimes.front()) / (double) (tickTimes.size() - 1);

        for (size_t i = 1; i < tickTimes.size(); ++i)
            stats.worstDeviationMs = std::max (stats.worstDeviationMs, std::abs (tickTimes[i] - tickTimes[i - 1] - ticker.getTickIntervalMs()));

        return stats;
    }
}

TEST (ClockTicker, KeepsTheTempoOnAverageWithoutDrift)
{
    struct Case
    {
        float bpm; // 0: never set, 110 BPM
        double intervalMs;
    };

    for (const auto& c : { Case { 0.0f, 22.727272727272723 }, Case { 120.0f, 20.833333333333336 },
                           Case { 60.0f, 41.666666666666671 }, Case { 174.0f, 14.367816091954023 } })
    {
        SCOPED_TRACE (c.bpm);

        for (const auto overheadMs : { 0.0, 0.06, 0.9 })
        {
            ClockTicker ticker (1000.0);

            if (c.bpm > 0)
                ticker.setTempo (c.bpm);

            EXPECT_DOUBLE_EQ (ticker.getTickIntervalMs(), c.intervalMs);
            EXPECT_EQ (ticker.sleepMs(), (int) (c.intervalMs * 0.1));

            const auto stats = simulate (ticker, 1000.0, 60000.0, overheadMs);

            // One minute holds 60000 / interval ticks, less the one in progress.
            EXPECT_LE (stats.ticks, 60000.0 / c.intervalMs + 1e-6) << "overhead " << overheadMs;
            EXPECT_GE (stats.ticks, 60000.0 / c.intervalMs - 1.0 - 1e-6) << "overhead " << overheadMs;
            EXPECT_NEAR (stats.meanIntervalMs, c.intervalMs, 0.01) << "overhead " << overheadMs;
            // A tick is late by at most one pass.
            EXPECT_LE (stats.worstDeviationMs, ticker.sleepMs() + overheadMs + 1e-9) << "overhead " << overheadMs;
        }
    }
}

TEST (ClockTicker, AStalledPassSendsOneTickAndCatchesUpOnTheNext)
{
    ClockTicker ticker (0.0);
    ticker.setTempo (120.0f);

    EXPECT_FALSE (ticker.pass (20.0));
    EXPECT_TRUE (ticker.pass (100.0)); // 100 ms gathered: four ticks due, one sent
    EXPECT_TRUE (ticker.pass (101.0));
    EXPECT_TRUE (ticker.pass (102.0));
    EXPECT_TRUE (ticker.pass (103.0));
    EXPECT_FALSE (ticker.pass (104.0));
}

TEST (ClockTicker, WaitsAtLeastOneMillisecondAtAnyTempo)
{
    // Above 250 BPM a tenth of the interval is under 1 ms; truncated to 0 the
    // loop would never sleep. A tempo of 0 or NaN leaves nothing to wait for.
    struct Case
    {
        float bpm;
        int sleepMs;
    };
    const Case cases[] = {
        { 110.0f, 2 },
        { 174.0f, 1 },
        { 250.0f, 1 },
        { 251.0f, 1 },
        { 300.0f, 1 },
        { 999.0f, 1 },
        { 1.0e9f, 1 },
        { std::numeric_limits<float>::infinity(), 1 },
        { 20.0f, 12 },
        { 2.0f, ClockTicker::maxSleepMs },
        { 0.0f, ClockTicker::maxSleepMs },
        { std::numeric_limits<float>::quiet_NaN(), ClockTicker::maxSleepMs },
    };

    for (const auto& c : cases)
    {
        ClockTicker ticker (0.0);
        ticker.setTempo (c.bpm);
        EXPECT_EQ (ticker.sleepMs(), c.sleepMs) << c.bpm << " BPM";
    }

    // At 300 BPM the loop sleeps 1 ms a pass and still keeps the tempo.
    ClockTicker ticker (1000.0);
    ticker.setTempo (300.0f);
    const auto stats = simulate (ticker, 1000.0, 60000.0, 0.06);
    EXPECT_NEAR (stats.meanIntervalMs, 60000.0 / 300.0 / 24.0, 0.01);
}

TEST (MidiClock, StartsAtCreationTicksAndStopsOnceAfterTheLastTick)
{
    auto state = std::make_shared<FakeMidiDevices::State>();
    state->outputs = { juce::MidiDeviceInfo ("Clock", "clock") };
    FakeMidiDevices devices (state);
    auto output = devices.openOutput ("clock");

    {
        MidiClock clock (*output);
        ASSERT_EQ (state->takeSent().at (0).bytes, std::vector<juce::uint8> { 0xfa });
        clock.setTempo (240.0f);
        EXPECT_NEAR (clock.getTickIntervalMs(), 10.416666666666666, 1e-12);

        for (int i = 0; i < 100 && state->sentCount() < 3; ++i)
            juce::Thread::sleep (10);

        // Start on RESYNC goes between ticks without stopping them.
        const auto beforeStart = state->sentCount();
        clock.sendStart();

        for (int i = 0; i < 500 && state->sentCount() < beforeStart + 3; ++i)
            juce::Thread::sleep (10);
    }

    const auto sent = state->takeSent();
    int starts = 0, stops = 0, ticksAfterStart = 0;

    for (size_t i = 0; i < sent.size(); ++i)
    {
        starts += sent[i].bytes == std::vector<juce::uint8> { 0xfa };
        stops += sent[i].bytes == std::vector<juce::uint8> { 0xfc };
        ticksAfterStart += starts > 0 && sent[i].bytes == std::vector<juce::uint8> { 0xf8 };
    }

    EXPECT_EQ (starts, 1);
    EXPECT_EQ (stops, 1);
    EXPECT_GE (ticksAfterStart, 1);
    EXPECT_EQ (sent.back().bytes, std::vector<juce::uint8> { 0xfc });
}

//==============================================================================
TEST (JackMidiQueue, PlacesEachMessageOnePeriodAfterItsSendFrame)
{
    struct Case
    {
        const char* what;
        std::uint32_t cycleStart;
        std::vector<std::uint32_t> sendFrames;
        std::vector<std::uint32_t> offsets; // of the messages written this period
        size_t left;                        // messages kept for a later period
    };

    const Case cases[] = {
        { "sent during the last period keep their spacing", 1000, { 744, 800, 999 }, { 0, 56, 255 }, 0 },
        { "late ones go first, at 0", 1000, { 300, 744, 750 }, { 0, 0, 6 }, 0 },
        { "ones from this period wait", 1000, { 900, 1000, 1100 }, { 156 }, 2 },
        { "frame counter wraps", 100, { 0xffffffc0u, 50 }, { 92, 206 }, 0 },
        { "offsets never go back", 1000, { 900, 850 }, { 156, 156 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        JackMidiQueue queue;
        const std::uint8_t tick[] = { 0xf8 };

        for (auto f : c.sendFrames)
            ASSERT_TRUE (queue.push (f, tick, 1));

        std::vector<std::uint32_t> offsets;
        queue.drainPlaced (c.cycleStart, 256, [&] (std::uint32_t offset, const JackMidiQueue::Event& e) {
            EXPECT_EQ (e.bytes[0], 0xf8);
            offsets.push_back (offset);
        });

        EXPECT_EQ (offsets, c.offsets);

        size_t left = 0;
        queue.drain ([&] (const JackMidiQueue::Event&) { ++left; });
        EXPECT_EQ (left, c.left);
    }
}

TEST (JackMidiQueue, DropsLongMessagesAndWhatDoesNotFit)
{
    JackMidiQueue queue;
    const std::uint8_t sysex[] = { 0xf0, 1, 2, 0xf7 };
    EXPECT_FALSE (queue.push (0, sysex, 4));
    EXPECT_FALSE (queue.push (0, sysex, 0));

    int accepted = 0;

    for (int i = 0; i < JackMidiQueue::capacity + 10; ++i)
        accepted += queue.push ((std::uint32_t) i, sysex, 3) ? 1 : 0;

    EXPECT_EQ (accepted, JackMidiQueue::capacity - 1);
}

TEST (JackMidiQueue, TheProcessCallbackSideIsRealtimeSafe)
{
    JackMidiQueue outgoing, incoming;
    std::vector<std::uint8_t> written;

    const auto result = probeRealtime ([&] {
        written.reserve (4096);
        const std::uint8_t note[] = { 0x90, 36, 127 };

        for (std::uint32_t i = 0; i < 200; ++i)
            outgoing.push (800 + i, note, 3);
    }, [&] {
        // What one process cycle does: write the due output, queue the input.
        outgoing.drainPlaced (1000, 256, [&] (std::uint32_t, const JackMidiQueue::Event& e) {
            written.push_back (e.bytes[0]);
        });

        const std::uint8_t in[] = { 0xb0, 1, 2 };

        for (std::uint32_t i = 0; i < 100; ++i)
            incoming.push (1000 + i, in, 3);
    });

    EXPECT_EQ (written.size(), 200u);
    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
}

namespace
{
    // Every Start and tick of `periods` periods, in absolute frames.
    struct Rendered
    {
        std::vector<double> ticks;
        std::vector<double> starts;
    };

    // After an offset of `shift` came at `changedAt`: the same ticks before
    // it; none lost or doubled; and once the ticks it left due went out,
    // each on the plain grid moved by the shift.
    void expectMovedGrid (const std::vector<double>& plain, const std::vector<double>& moved, double changedAt,
                          double shift, double end, double interval, double tolerance)
    {
        const auto countBefore = [] (const std::vector<double>& ticks, double t) {
            return (int) std::count_if (ticks.begin(), ticks.end(), [t] (double x) { return x < t; });
        };

        // Up to where both runs hold the ticks to compare.
        const auto horizon = end - std::abs (shift) - interval;

        ASSERT_EQ (countBefore (moved, changedAt), countBefore (plain, changedAt));
        EXPECT_NEAR ((double) countBefore (moved, horizon), (double) countBefore (plain, horizon - shift), 1.0);

        int compared = 0;

        for (const auto t : moved)
        {
            if (t < changedAt + std::abs (shift) + 24.0 * interval || t >= horizon)
                continue;

            const auto nearest = std::min_element (plain.begin(), plain.end(), [&] (double x, double y) {
                return std::abs (x + shift - t) < std::abs (y + shift - t);
            });
            EXPECT_NEAR (*nearest + shift, t, tolerance);
            ++compared;
        }

        EXPECT_GT (compared, 20);
    }

    Rendered renderPeriods (FrameClock& clock, int periods, std::uint32_t frames, double rate, std::int64_t first = 0,
                            std::function<void (int)> beforePeriod = {})
    {
        Rendered out;
        FrameClock::Period period;

        for (int p = 0; p < periods; ++p)
        {
            if (beforePeriod)
                beforePeriod (p);

            const auto base = (double) (first + (std::int64_t) p * frames);
            clock.render ((std::uint32_t) (std::int64_t) base, frames, rate, period);

            if (period.start)
                out.starts.push_back (base + period.startOffset);

            for (int i = 0; i < period.numTicks; ++i)
            {
                EXPECT_LT (period.tickOffsets[i], frames);

                if (i > 0)
                {
                    EXPECT_GE (period.tickOffsets[i], period.tickOffsets[i - 1]);
                }

                out.ticks.push_back (base + period.tickOffsets[i]);
            }
        }

        return out;
    }
}

TEST (FrameClock, TicksFallOnTheirExactFrameWithoutDriftForTenMinutes)
{
    struct Case
    {
        float bpm;
        double rate;
        std::uint32_t frames;
    };

    for (const auto& c : { Case { 60.0f, 48000.0, 512 }, Case { 120.0f, 48000.0, 512 }, Case { 174.0f, 48000.0, 1024 },
                           Case { 174.0f, 44100.0, 64 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, " + juce::String (c.rate) + " Hz, " + juce::String (c.frames));

        FrameClock clock;
        clock.setTempo (c.bpm);
        clock.requestStart();
        clock.setRunning (true);

        const auto periods = (int) (600.0 * c.rate / c.frames);
        const auto got = renderPeriods (clock, periods, c.frames, c.rate);
        const auto interval = 60.0 / (double) c.bpm / 24.0 * c.rate;

        ASSERT_EQ (got.starts, std::vector<double> { 0.0 });

        // 24 per beat for ten minutes, none lost or doubled.
        EXPECT_NEAR ((double) got.ticks.size(), 600.0 * c.bpm / 60.0 * 24.0, 1.0);

        // Tick k sits at k intervals after Start, cut to its frame.
        double worst = 0.0;

        for (size_t k = 0; k < got.ticks.size(); ++k)
            worst = std::max (worst, std::abs (got.ticks[k] - std::floor ((double) (k + 1) * interval)));

        EXPECT_LE (worst, 1.0) << "frames off the exact tick";
    }
}

TEST (FrameClock, StartRunsOnTempoChangesAndNonsenseTemposSendNothing)
{
    FrameClock clock;
    clock.setTempo (120.0f); // 1000 frames a tick at 48 kHz
    clock.setRunning (true);

    // RESYNC in period 20: Start at its first frame, and the ticks run on.
    const auto got = renderPeriods (clock, 40, 512, 48000.0, 0, [&] (int p) {
        if (p == 20)
            clock.requestStart();
    });

    ASSERT_EQ (got.starts, std::vector<double> { 20.0 * 512 });

    for (size_t k = 1; k < got.ticks.size(); ++k)
        EXPECT_NEAR (got.ticks[k] - got.ticks[k - 1], 1000.0, 1.0) << "tick " << k;

    // A new tempo takes over from the next tick.
    clock.setTempo (60.0f);
    const auto slower = renderPeriods (clock, 40, 512, 48000.0, 40 * 512);
    ASSERT_GT (slower.ticks.size(), 2u);

    for (size_t k = 2; k < slower.ticks.size(); ++k)
        EXPECT_NEAR (slower.ticks[k] - slower.ticks[k - 1], 2000.0, 1.0);

    for (auto bpm : { 0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e7f })
    {
        clock.setTempo (bpm);
        EXPECT_TRUE (renderPeriods (clock, 100, 512, 48000.0, 80 * 512).ticks.empty()) << bpm;
    }

    // Stopped, it sends nothing, not even a requested Start.
    clock.setTempo (120.0f);
    clock.setRunning (false);
    clock.requestStart();
    const auto stopped = renderPeriods (clock, 100, 512, 48000.0, 180 * 512);
    EXPECT_TRUE (stopped.ticks.empty());
    EXPECT_TRUE (stopped.starts.empty());
}

TEST (FrameClock, RenderingIsRealtimeSafe)
{
    FrameClock clock;
    FrameClock::Period period;
    int ticks = 0;

    const auto result = probeRealtime ([&] {
        clock.setTempo (174.0f);
        clock.setRunning (true);
        clock.requestStart();
    }, [&] {
        for (int p = 0; p < 1000; ++p)
        {
            clock.render ((std::uint32_t) p * 512, 512, 48000.0, period);
            ticks += period.numTicks;
        }
    });

    EXPECT_GT (ticks, 0);
    EXPECT_EQ (result.allocations, 0);
    EXPECT_EQ (result.locks, 0);
    EXPECT_EQ (result.systemCalls, 0);
}

TEST (FrameClock, APeriodTheServerSkippedLosesNoTick)
{
    FrameClock clock;
    clock.setTempo (120.0f); // 1000 frames a tick at 48 kHz
    clock.setRunning (true);

    // Periods 0 to 9, then 12 to 21: the server skipped two of ours, as in an
    // overrun, while its frame counter went on.
    auto got = renderPeriods (clock, 10, 512, 48000.0, 0);
    const auto after = renderPeriods (clock, 10, 512, 48000.0, 12 * 512);
    got.ticks.insert (got.ticks.end(), after.ticks.begin(), after.ticks.end());

    // Every tick due by the end of period 21 went out, none twice.
    EXPECT_EQ (got.ticks.size(), (size_t) (22 * 512 / 1000));

    // The ones the skipped periods held came first in period 12; the rest
    // are back on the grid.
    for (size_t k = 0; k < got.ticks.size(); ++k)
    {
        const auto exact = (double) (k + 1) * 1000.0;
        const auto expected = exact < 10 * 512 ? exact : exact < 12 * 512 ? 12.0 * 512
                                                                          : exact;
        EXPECT_EQ (got.ticks[k], expected) << "tick " << k;
    }

    // A gap of more than a beat does not burst: the grid goes on.
    const auto late = renderPeriods (clock, 10, 512, 48000.0, 1000 * 512);
    EXPECT_LE (late.ticks.size(), (size_t) 6);

    // The 32-bit frame counter wraps after a day at 48 kHz; the ticks keep their spacing across it.
    const auto wrap = renderPeriods (clock, 20, 512, 48000.0, (std::int64_t (1) << 32) - 10 * 512);
    ASSERT_GT (wrap.ticks.size(), 5u);

    for (size_t k = 1; k < wrap.ticks.size(); ++k)
        EXPECT_NEAR (wrap.ticks[k] - wrap.ticks[k - 1], 1000.0, 1.0) << "tick " << k;
}

TEST (FrameClock, AnOffsetMovesTheTicksByItsChangeAndAStartByAPositiveOne)
{
    struct Case
    {
        double offsetSeconds;
        double startFrame; // of the Start asked for in period 20
    };

    // 120 BPM at 48 kHz: a tick every 1000 frames; 10 ms is 480 frames.
    for (const auto& c : { Case { 0.01, 20.0 * 512 + 480 }, Case { 0.3, 20.0 * 512 + 14400 },
                           Case { -0.01, 20.0 * 512 }, Case { -0.3, 20.0 * 512 } })
    {
        SCOPED_TRACE (c.offsetSeconds);
        FrameClock plain, moved;

        for (auto* clock : { &plain, &moved })
        {
            clock->setTempo (120.0f);
            clock->setRunning (true);
        }

        // The offset arrives in period 10 (as the frame step hands it on), Start in period 20.
        const auto before = [&] (FrameClock& clock, bool withOffset) {
            return [&clock, withOffset, c] (int p) {
                if (p == 10 && withOffset)
                    clock.setOffsetSeconds (c.offsetSeconds);

                if (p == 20)
                    clock.requestStart();
            };
        };

        const auto a = renderPeriods (plain, 400, 512, 48000.0, 0, before (plain, false));
        const auto b = renderPeriods (moved, 400, 512, 48000.0, 0, before (moved, true));

        ASSERT_EQ (b.starts, std::vector<double> { c.startFrame });
        EXPECT_EQ (a.starts, std::vector<double> { 20.0 * 512 });
        expectMovedGrid (a.ticks, b.ticks, 10.0 * 512, c.offsetSeconds * 48000.0, 400.0 * 512, 1000.0, 1.0);
    }
}

TEST (ClockTicker, AnOffsetMovesTheTicksByItsChange)
{
    for (const auto offsetMs : { 7.0, -7.0, 150.0, -300.0 })
    {
        SCOPED_TRACE (offsetMs);
        ClockTicker plain (0.0), moved (0.0);
        plain.setTempo (120.0f);
        moved.setTempo (120.0f);

        std::vector<double> a, b;

        // Passes every 0.25 ms of simulated time; the offset comes at 100 ms.
        for (auto now = 0.25; now < 3000.0; now += 0.25)
        {
            if (now == 100.0)
                moved.setOffsetMs (offsetMs);

            if (plain.pass (now))
                a.push_back (now);

            if (moved.pass (now))
                b.push_back (now);
        }

        expectMovedGrid (a, b, 100.0, offsetMs, 3000.0, 60.0 / 120.0 * 1000.0 / 24.0, 0.5);
    }
}

// The threaded clock: a later offset holds a RESYNC's Start back, an earlier
// one cannot send it before it was asked for. Only the order of events is
// checked (the ticks it waits through), which holds on a loaded machine.
TEST (MidiClock, AThreadedClocksStartWaitsForALaterOffsetOnly)
{
    auto state = std::make_shared<FakeMidiDevices::State>();
    state->outputs = { juce::MidiDeviceInfo ("Clock", "clock") };
    FakeMidiDevices devices (state);
    auto output = devices.openOutput ("clock");
    const std::vector<juce::uint8> start { 0xfa }, tick { 0xf8 };

    for (const auto offsetMs : { 200.0, -200.0 })
    {
        SCOPED_TRACE (offsetMs);
        MidiClock clock (*output);
        clock.setTempo (240.0f);      // a tick every 10.4 ms
        clock.setOffsetMs (offsetMs); // the ticks pause (or hurry) by as much, then run on

        for (int i = 0; i < 100; ++i)
            juce::Thread::sleep (10);

        state->takeSent();

        clock.sendStart();
        const auto sentAtOnce = state->takeSent();
        const auto startedAtOnce = std::count_if (sentAtOnce.begin(), sentAtOnce.end(), [&] (auto& s) { return s.bytes == start; });

        for (int i = 0; i < 200 && state->sentCount() < 60; ++i)
            juce::Thread::sleep (10);

        const auto later = state->takeSent();
        const auto firstStart = std::find_if (later.begin(), later.end(), [&] (auto& s) { return s.bytes == start; });
        const auto ticksBefore = std::count_if (later.begin(), firstStart, [&] (auto& s) { return s.bytes == tick; });

        if (offsetMs > 0.0)
        {
            EXPECT_EQ (startedAtOnce, 0);
            ASSERT_NE (firstStart, later.end());
            EXPECT_GE (ticksBefore, 3) << "200 ms hold about 19 ticks";
            EXPECT_EQ (std::count_if (later.begin(), later.end(), [&] (auto& s) { return s.bytes == start; }), 1);
        }
        else
        {
            EXPECT_EQ (startedAtOnce, 1);
            EXPECT_EQ (firstStart, later.end());
        }
    }
}
