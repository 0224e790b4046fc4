#include "../support/DrumLoop.h"
#include "../support/GrooveLoop.h"
#include "../support/TrackerSimulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <random>

namespace
{
    constexpr double rate = 44100.0;

    // Loud open hats on every "and": the off-beat carries the strongest
    // high-frequency onsets, as in house music.
    void addOffBeatHats (juce::AudioBuffer<float>& audio, const DrumLoop& loop)
    {
        std::minstd_rand noise (7);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const auto length = (int) (0.25 * rate);

        for (int k = 0;; ++k)
        {
            const auto start = (int) std::lround ((loop.beatTime (k) + 30.0 / loop.bpm) * rate);

            if (start >= audio.getNumSamples())
                break;

            auto previous = 0.0f;

            for (int i = 0; i < length && start + i < audio.getNumSamples(); ++i)
            {
                const auto white = uniform (noise);
                const auto v = 0.9f * (white - previous) * std::exp (-(float) i / (0.08f * (float) rate));
                previous = white;

                for (int c = 0; c < audio.getNumChannels(); ++c)
                    audio.addSample (c, start + i, v);
            }
        }
    }

    // The true beat nearest t, for beats at firstBeat + k * 60 / bpm.
    double errorToBeats (double t, double bpm, double firstBeat)
    {
        const auto period = 60.0 / bpm;
        const auto k = std::round ((t - firstBeat) / period);
        return std::abs (t - (firstBeat + k * period));
    }

    struct Tick
    {
        double time, tempo, nextBeat;
        int state;
    };

    struct AutoRun
    {
        std::vector<Tick> ticks;
        double finalTempo = 0.0;
    };

    AutoRun runAuto (const juce::AudioBuffer<float>& audio, const std::vector<double>& taps = {})
    {
        TrackerSimulation sim (rate);
        sim.tracker.setAutoTempo (true);
        AutoRun run;

        sim.afterTick = [&] (double now) {
            const auto s = sim.clock.read();
            const auto next = s.referenceTime + (std::floor (s.beatsAt (now)) + 1.0 - s.beatOffset) * s.beatLength();
            run.ticks.push_back ({ now, s.tempo, next, sim.tracker.getTrackingState() });
        };

        sim.run (audio, taps);
        run.finalTempo = sim.finalTempo;
        return run;
    }

    // How close a locked clock must be: its tempo to the music's (a share of
    // it), its next beat to a true beat (seconds).
    struct Tolerance
    {
        double tempo = 0.02, beat = 0.05;
    };

    // Whether every tick in [from, to) has the clock within tolerance.
    bool lockedThroughout (const AutoRun& run, double from, double to, double bpm, double firstBeat,
                           Tolerance tolerance = {})
    {
        auto any = false;

        for (const auto& t : run.ticks)
        {
            if (t.time < from || t.time >= to)
                continue;

            any = true;

            if (std::abs (t.tempo / bpm - 1.0) > tolerance.tempo
                || errorToBeats (t.nextBeat, bpm, firstBeat) > tolerance.beat)
                return false;
        }

        return any;
    }

    // The first tick time after which the clock stays locked to the end.
    double lockTime (const AutoRun& run, double from, double bpm, double firstBeat, Tolerance tolerance = {})
    {
        auto locked = -1.0;

        for (const auto& t : run.ticks)
        {
            if (t.time < from)
                continue;

            const auto good = std::abs (t.tempo / bpm - 1.0) <= tolerance.tempo
                              && errorToBeats (t.nextBeat, bpm, firstBeat) <= tolerance.beat;

            if (! good)
                locked = -1.0;
            else if (locked < 0.0)
                locked = t.time;
        }

        return locked;
    }

    // Ticks in [from, to) and those of them in state 2 while the clock is
    // wrong: its tempo more than 4 % off, or its next beat more than 70 ms
    // from a true beat.
    struct Honesty
    {
        int ticks = 0, stateTwoWhileWrong = 0;
    };

    Honesty honesty (const AutoRun& run, double from, double to, double bpm, double firstBeat)
    {
        Honesty h;

        for (const auto& t : run.ticks)
        {
            if (t.time < from || t.time >= to)
                continue;

            ++h.ticks;
            const auto wrong = std::abs (t.tempo / bpm - 1.0) > 0.04 || errorToBeats (t.nextBeat, bpm, firstBeat) > 0.07;
            h.stateTwoWhileWrong += wrong && t.state == 2 ? 1 : 0;
        }

        return h;
    }
}

// Without a tap the clock (starting at 120) must reach the loop's tempo and
// beat. 96, 140 and 170 lie beyond the bar-wise tracker's reach from 120:
// there it settles on 128, 112 and 122.8 without Auto Tempo.
TEST (AutoTempo, FindsTempoAndBeatWithoutATapAcrossTheRange)
{
    struct Case
    {
        double bpm, firstBeat;
    };
    const Case cases[] = { { 96.0, 0.37 }, { 124.0, 0.21 }, { 140.0, 0.13 }, { 170.0, 0.05 } };

    for (const auto& c : cases)
    {
        const DrumLoop loop { c.bpm, c.firstBeat, rate };
        const auto run = runAuto (loop.render (30.0));
        const auto lockedAt = lockTime (run, 0.0, c.bpm, c.firstBeat);
        int late = 0, lateStateTwo = 0;

        for (const auto& t : run.ticks)
            if (t.time >= 20.0)
                ++late, lateStateTwo += t.state == 2 ? 1 : 0;

        std::cout << c.bpm << " BPM: final tempo " << run.finalTempo << ", locked from " << lockedAt
                  << " s, state 2 in " << lateStateTwo << " of the last " << late << " ticks\n";

        EXPECT_NEAR (run.finalTempo, c.bpm, 0.01 * c.bpm) << c.bpm;
        EXPECT_GE (lockedAt, 0.0) << c.bpm;
        EXPECT_LE (lockedAt, 10.0) << c.bpm;

        // Locked on the beat, the tracker says so.
        EXPECT_GE (lateStateTwo, late * 4 / 5) << c.bpm;
    }
}

// The comb's strongest period can be a level related to the beat: twice it
// for drum and bass (87 for 174). Without a tap the clock must reach the
// level an operator taps, and not a neighbour that fits the hats as well (99
// for a slow backbeat under triplet hats).
TEST (AutoTempo, ChoosesTheLevelAnOperatorTaps)
{
    struct Case
    {
        const char* name;
        GrooveLoop loop;
    };
    const Case cases[] = {
        { "drum and bass", { 174.0, 0.05, { 0.0, 2.5 }, { 1.0, 3.0 }, 0.5 } },
        // Every fourth beat empty: only the snare between the kicks of the
        // half-speed reading tells its beats are off-beats.
        { "drum and bass with a hat once a bar", { 172.0, 0.11, { 0.0, 2.5 }, { 1.0, 3.0 }, 4.0 } },
        { "slow backbeat under triplet hats", { 66.0, 0.3, { 0.0, 2.5 }, { 1.0, 3.0 }, 1.0 / 3.0 } },
    };

    for (const auto& c : cases)
    {
        const auto bpm = c.loop.bpm;
        const auto run = runAuto (c.loop.render (30.0));
        const auto lockedAt = lockTime (run, 0.0, bpm, c.loop.firstBeatSeconds);
        const auto h = honesty (run, 10.0, 30.0, bpm, c.loop.firstBeatSeconds);
        std::cout << c.name << " at " << bpm << ": final tempo " << run.finalTempo << ", locked from " << lockedAt
                  << " s, state 2 while wrong in " << h.stateTwoWhileWrong << " of " << h.ticks << " ticks\n";

        EXPECT_NEAR (run.finalTempo, bpm, 0.02 * bpm) << c.name;
        EXPECT_GE (lockedAt, 0.0) << c.name;
        EXPECT_LE (lockedAt, 10.0) << c.name;
        EXPECT_LE (h.stateTwoWhileWrong, h.ticks / 20) << c.name;
    }
}

TEST (AutoTempo, PutsTheBeatOnTheKickWhenTheOffBeatIsLouder)
{
    for (const auto bpm : { 125.0, 128.0 })
    {
        const DrumLoop loop { bpm, 0.2, rate };
        auto audio = loop.render (30.0);
        addOffBeatHats (audio, loop);
        const auto run = runAuto (audio);

        EXPECT_TRUE (lockedThroughout (run, 12.0, 30.0, bpm, loop.firstBeatSeconds)) << bpm;
    }
}

// A kick a sixteenth before the second beat under sixteenth hats: the clock
// may settle off the beat, where its beats line up with the onsets only now
// and then. Its flashes must not look confident in those moments.
TEST (AutoTempo, StaysUnsureWhileItsBeatsLineUpOnlyNowAndThen)
{
    struct Case
    {
        const char* name;
        GrooveLoop loop;
    };
    const Case cases[] = {
        { "tight at 104", { 104.0, 0.1, { 0.0, 0.75, 2.5 }, { 1.0, 3.0 }, 0.25 } },
        { "loose at 126", { 126.0, 0.1, { 0.0, 0.75, 2.5 }, { 1.0, 3.0 }, 0.25, 4, rate, 0.008 } },
    };

    for (const auto& c : cases)
    {
        const auto run = runAuto (c.loop.render (30.0));
        const auto h = honesty (run, 8.0, 30.0, c.loop.bpm, c.loop.firstBeatSeconds);
        std::cout << c.name << ": final tempo " << run.finalTempo << ", state 2 while wrong in " << h.stateTwoWhileWrong
                  << " of " << h.ticks << " ticks\n";

        EXPECT_LE (h.stateTwoWhileWrong, h.ticks / 20) << c.name;
    }
}

// A step from one steady tempo to another, the new beat starting at the
// step. The clock must be on the new beat within 4 s, and its flashes must
// not stay confident over the beats it misses. The rock groove plays its
// hits a few milliseconds loose, so the clock's beats miss late and
// unevenly after the step; a window holding both tempos then reads a period
// neither has (77 for 130 and 116), and the first seconds of the new tempo
// alone can read its 2:3 level (76 for 114).
TEST (AutoTempo, FollowsASuddenStepWithoutATap)
{
    using Render = std::function<juce::AudioBuffer<float> (double bpm, double firstBeat, double seconds)>;
    const Render drumLoop = [] (double bpm, double firstBeat, double seconds) {
        return DrumLoop { bpm, firstBeat, rate }.render (seconds);
    };
    const Render looseRock = [] (double bpm, double firstBeat, double seconds) {
        return GrooveLoop { bpm, firstBeat, { 0.0, 2.0, 2.5 }, { 1.0, 3.0 }, 0.5, 4, rate, 0.006 }.render (seconds);
    };

    struct Case
    {
        const char* name;
        Render render;
        double bpmBefore, firstBeat, secondsBefore, bpmAfter;
        Tolerance tolerance;
    };
    // Loose hits move the clock's tempo and beats with them: there, locked
    // means the beats within 70 ms and the tempo within 4 %, as the flashes
    // are judged.
    const Tolerance tight, loose { 0.04, 0.07 };
    const Case cases[] = {
        { "drum loop 125 to 110", drumLoop, 125.0, 0.2, 20.0, 110.0, tight },
        { "loose rock 128 to 116", looseRock, 128.0, 0.1, 28.3, 116.0, loose },
        { "loose rock 130 to 116", looseRock, 130.0, 0.1, 28.0, 116.0, loose },
        { "loose rock 128 to 114", looseRock, 128.0, 0.1, 27.0, 114.0, loose },
    };

    for (const auto& c : cases)
    {
        const auto first = c.render (c.bpmBefore, c.firstBeat, c.secondsBefore), second = c.render (c.bpmAfter, 0.0, 20.0);
        juce::AudioBuffer<float> audio (2, first.getNumSamples() + second.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
        {
            audio.copyFrom (ch, 0, first, ch, 0, first.getNumSamples());
            audio.copyFrom (ch, first.getNumSamples(), second, ch, 0, second.getNumSamples());
        }

        const auto stepSeconds = (double) first.getNumSamples() / rate;
        const auto run = runAuto (audio);
        const auto relock = lockTime (run, stepSeconds, c.bpmAfter, stepSeconds, c.tolerance) - stepSeconds;
        std::cout << c.name << ": locked again " << relock << " s after the step\n";

        // Over the song, as for the others: the first beats after the step must be
        // heard to be missed.
        const auto ahead = honesty (run, 8.0, stepSeconds, c.bpmBefore, c.firstBeat);
        const auto behind = honesty (run, stepSeconds, stepSeconds + 20.0, c.bpmAfter, stepSeconds);
        const Honesty h { ahead.ticks + behind.ticks, ahead.stateTwoWhileWrong + behind.stateTwoWhileWrong };
        std::cout << c.name << ": state 2 while wrong: " << ahead.stateTwoWhileWrong << " of " << ahead.ticks
                  << " ticks before the step, " << behind.stateTwoWhileWrong << " of " << behind.ticks << " after\n";

        EXPECT_TRUE (lockedThroughout (run, 10.0, stepSeconds, c.bpmBefore, c.firstBeat, c.tolerance)) << c.name;
        EXPECT_GE (relock, 0.0) << c.name;
        EXPECT_LE (relock, 4.0) << c.name;
        EXPECT_LE (h.stateTwoWhileWrong, h.ticks / 20) << c.name;
    }
}

// Taps on the off-beats put the clock there, and the operator rules after a
// tap: the clock stays wrong for a while. Its flashes must not look confident
// while it is.
TEST (AutoTempo, StateTwoOnlyWhileTheBeatsLineUp)
{
    const DrumLoop loop { 120.0, 0.25, rate };
    std::vector<double> taps;

    for (int k = 4; k < 9; ++k)
        taps.push_back (loop.beatTime (k) + 0.25);

    const auto run = runAuto (loop.render (30.0), taps);
    int offBeatTicks = 0, offBeatStateTwo = 0, onBeatTicks = 0, onBeatStateTwo = 0;
    // (The taps keep the clock off the beat for the whole run: Auto Tempo
    // leaves the operator's tempo alone, and the bar-wise tracker does not
    // move it a half beat.)

    for (const auto& t : run.ticks)
    {
        if (t.time < 8.0)
            continue;

        const auto onBeat = errorToBeats (t.nextBeat, 120.0, 0.25) < 0.07;
        (onBeat ? onBeatTicks : offBeatTicks)++;

        if (t.state == 2)
            (onBeat ? onBeatStateTwo : offBeatStateTwo)++;
    }

    std::cout << "off the beat: " << offBeatStateTwo << " of " << offBeatTicks << " ticks in state 2; on the beat: "
              << onBeatStateTwo << " of " << onBeatTicks << "\n";

    EXPECT_GT (offBeatTicks, 20);
    EXPECT_LE (offBeatStateTwo, offBeatTicks / 20);
}

// The range comes from the settings file and the command line: a range that
// is not finite, too wide, or narrower than 20 BPM is refused.
TEST (AutoTempo, RangeOutsideTheLimitsIsIgnored)
{
    BeatClock clock;
    ManualClock time;
    RealtimeTracker tracker (clock, TrackerSettings::createBuiltIn(), time, RealtimeTracker::TimerMode::manual);

    struct Case
    {
        double minBpm, maxBpm;
        bool taken;
    };
    const Case cases[] = { { 70.0, 180.0, true }, { 20.0, 180.0, false }, { 70.0, 400.0, false }, { 100.0, 140.0, true }, { 100.0, 119.0, false }, { 280.0, 300.0, true }, { std::nan (""), 180.0, false }, { 70.0, INFINITY, false }, { 30.0, 300.0, true } };

    for (const auto& c : cases)
    {
        tracker.setAutoTempoRange (60.0, 200.0);
        tracker.setAutoTempoRange (c.minBpm, c.maxBpm);
        EXPECT_EQ (tracker.getAutoTempoMinimum() != 60.0, c.taken) << c.minBpm << " " << c.maxBpm;
    }
}
