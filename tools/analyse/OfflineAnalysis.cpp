/*
 * Drives the real-time tracker over a whole file faster than real time, with a ManualClock set to
 * file time at each step. run sorts the timed actions, then handles the file one block at a time.
 * For each block it applies the actions due before the block ends, lists the beat clock's beats
 * inside the block, reads and feeds the audio, and fires every 100 ms tick the fed frames have
 * reached. The listener hears each of these events, and the result gathers counts, timing and the
 * final clock.
 */
#include "OfflineAnalysis.h"

#include "TapActions.h"
#include "TapTempo.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
    // This is the inverse of beatsAt: it maps a beat number to seconds, counting from the clock's
    // reference time and beat offset.
    double timeOfBeat (const BeatClockState& clock, double beat)
    {
        return clock.referenceTime + (beat - clock.beatOffset) * clock.beatLength();
    }
}

std::vector<double> OfflineAnalysis::beatsWithin (const BeatClockState& clock, double start, double end)
{
    std::vector<double> beats;

    // Start one beat early and test each time against the interval, so a beat
    // that rounding puts a hair either side of a block edge is counted in exactly
    // one of the two neighbouring blocks.
    for (auto beat = std::floor (clock.beatsAt (start)) - 1.0;; beat += 1.0)
    {
        const auto t = timeOfBeat (clock, beat);

        if (t >= end)
            break;

        if (t >= start)
            beats.push_back (t);
    }

    return beats;
}

// The floor can land on a beat at or before t, so the loop steps forward until a beat is strictly
// later. A beat exactly at t therefore yields the following one.
double OfflineAnalysis::nextBeatAfter (const BeatClockState& clock, double t)
{
    auto beat = std::floor (clock.beatsAt (t));

    while (timeOfBeat (clock, beat) <= t)
        beat += 1.0;

    return timeOfBeat (clock, beat);
}

OfflineAnalysis::Result OfflineAnalysis::run (juce::AudioFormatReader& reader, std::vector<TimedAction> actions,
                                              Listener& listener, const AnalysisEngineOptions& engine)
{
    // The sort is stable, so a tap and a resync at the same time keep their command-line order.
    std::stable_sort (actions.begin(), actions.end(),
                      [] (const TimedAction& a, const TimedAction& b) { return a.time < b.time; });

    ManualClock clock;
    BeatClock beatClock (BeatClockState { 120.0, 0.0, 0.0 });
    beatClock.setBeatsPerBar (engine.beatsPerBar);
    // In manual timer mode the tracker's ticks come only from the loop below, at file time rather
    // than wall time.
    RealtimeTracker tracker (beatClock, TrackerSettings::createBuiltIn(), clock, RealtimeTracker::TimerMode::manual);
    TapTempo tapTempo (clock);
    TapActions tapActions (beatClock, tracker, clock);
    tracker.setAutoTempoRange (engine.minBpm, engine.maxBpm);
    tracker.setAutoTempo (engine.autoTempo);
    tapActions.attachTo (tapTempo);

    Result result;

    // Only the first cycle that ran with tracking state 2 sets firstConfidentTime; later ones
    // leave it unchanged.
    tracker.onCycle = [&] (const RealtimeTracker::CycleReport& report) {
        const auto now = clock.nowSeconds();

        if (report.ran && report.trackingState == 2 && ! result.firstConfidentTime.has_value())
            result.firstConfidentTime = now;

        listener.cycleRan (now, report, beatClock.read());
    };

    const auto sampleRate = reader.sampleRate;
    // The tick test is done on whole numbers so that it never depends on rounding.
    const auto integerRate = (std::int64_t) std::llround (sampleRate);
    const auto totalFrames = std::max<std::int64_t> (0, reader.lengthInSamples);
    // At least one channel is kept, so the buffer always has a channel.
    const auto numChannels = std::max (1, (int) reader.numChannels);

    tracker.prepareToPlay (blockSize, sampleRate);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    size_t nextAction = 0;
    std::int64_t fed = 0;
    std::int64_t k = 1;

    const auto started = std::chrono::steady_clock::now();

    while (fed < totalFrames)
    {
        const auto length = (int) std::min<std::int64_t> (blockSize, totalFrames - fed);
        const auto blockStart = (double) fed / sampleRate;
        const auto blockEnd = (double) (fed + length) / sampleRate;

        // Actions are applied before the block's audio is fed, each with the clock set to its own
        // time. Actions at or after the end of the file are never reached, and they are counted as
        // ignored.
        for (; nextAction < actions.size() && actions[nextAction].time < blockEnd; ++nextAction)
        {
            const auto& action = actions[nextAction];
            clock.setSeconds (action.time);

            if (action.kind == TimedAction::Kind::tap)
                tapTempo.tapAt (action.time);
            else
                tapActions.resync();

            listener.actionApplied (action, beatClock.read());
        }

        // Beats are listed from the clock as it stands after this block's actions but before the
        // block is processed.
        for (auto t : beatsWithin (beatClock.read(), blockStart, blockEnd))
            listener.beatListed (t);

        // Only the final block can be shorter; keeping the existing allocation avoids a
        // reallocation when it shrinks.
        buffer.setSize (numChannels, length, false, false, true);

        // After a failed read, fed still counts only the frames fed before this block, so the
        // duration and ticks cover just the audio analysed.
        if (! reader.read (buffer.getArrayOfWritePointers(), numChannels, fed, length))
        {
            result.decoded = false;
            break;
        }

        tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, length));
        fed += length;
        listener.blockFed (fed);

        // Tick k fires once fed reaches k tenths of a second in whole frames. At 44100 Hz, tick 1
        // fires at 4410 frames. A block that passes several tick points fires them all here, each
        // stamped with the block's end time.
        while (integerRate > 0 && fed * 10 >= k * integerRate)
        {
            const auto now = (double) fed / sampleRate;
            clock.setSeconds (now);
            tracker.tick (now);
            listener.ticked (now, beatClock.read(), tracker.getTrackingState());
            ++result.ticks;
            ++k;
        }
    }

    result.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    result.framesFed = fed;
    // Every action that was never applied is reported as ignored.
    result.actionsIgnored = (int) (actions.size() - nextAction);
    result.finalClock = beatClock.read();
    return result;
}
