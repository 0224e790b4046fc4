/*
 * Drives a RealtimeTracker offline: run() feeds the buffer in 512-frame blocks, fires the taps
 * that fall before each block's end, and ticks at every 100 ms boundary crossed, setting the
 * shared ManualClock first so taps, clock and tracker all see simulated time. The constructor
 * wires tap tempo into the clock and tracker and notes when the tracker first reports state 2.
 * clockBeats extrapolates the clock's final beat grid and measureBeats scores those times against
 * an ideal grid.
 */
#include "TrackerSimulation.h"

#include <algorithm>
#include <cmath>

TrackerSimulation::TrackerSimulation (double rate) : sampleRate (rate)
{
    // A tapped tempo replaces the clock's tempo at the tap's time and clears the tracker's tempo
    // and beat histories.
    tapTempo.addTempoListener ([this] (double bpm) {
        clock.setTempo (bpm, time.nowSeconds());
        tracker.clearTempoHistories();
        tracker.clearBeatHistories();
        tracker.noteOperatorTempo();
    });

    tapTempo.addResetListener ([this] {
        tracker.restartBeatTracking();
        clock.resyncToBeat (time.nowSeconds());
    });

    tracker.onCycle = [this] (const RealtimeTracker::CycleReport& r) {
        if (r.trackingState == 2 && firstStateTwoSeconds < 0.0)
            firstStateTwoSeconds = r.time;
    };
}

void TrackerSimulation::run (const juce::AudioBuffer<float>& audio, const std::vector<double>& tapTimes)
{
    constexpr int blockSize = 512;
    tracker.prepareToPlay (blockSize, sampleRate);

    juce::AudioBuffer<float> block (audio.getNumChannels(), blockSize);
    std::int64_t fed = 0;
    std::int64_t k = 1;
    size_t nextTap = 0;
    const auto rate = (std::int64_t) sampleRate;

    while (fed < audio.getNumSamples())
    {
        const auto n = (int) std::min<std::int64_t> (blockSize, audio.getNumSamples() - fed);
        const auto blockEnd = (double) (fed + n) / sampleRate;

        while (nextTap < tapTimes.size() && tapTimes[nextTap] < blockEnd)
        {
            time.setSeconds (tapTimes[nextTap++]);
            tapTempo.tap();
        }

        for (int c = 0; c < audio.getNumChannels(); ++c)
            block.copyFrom (c, 0, audio, c, (int) fed, n);

        tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));

        // Tick k is due at k * rate / 10 frames, kept in integers so no rounding builds up: at
        // 44100 Hz tick 1 needs 4410 frames, first reached by the block ending at 4608, so it runs
        // at 0.1045 s.
        while ((fed + n) * 10 >= k * rate)
        {
            const auto now = (double) (fed + n) / sampleRate;
            time.setSeconds (now);
            tracker.tick (now);

            if (afterTick)
                afterTick (now);

            ++k;
        }

        fed += n;
    }

    finalState = tracker.getTrackingState();
    finalTempo = clock.getTempo();
}

std::vector<double> TrackerSimulation::clockBeats (double from, double to) const
{
    // Beats of the clock as it stands now, extrapolated over the range.
    const auto s = clock.read();
    std::vector<double> beats;

    // Starts at the first whole beat at or after from; t is that beat's time on the clock's line.
    for (auto b = std::ceil (s.beatsAt (from));; b += 1.0)
    {
        const auto t = s.referenceTime + (b - s.beatOffset) * s.beatLength();

        if (t >= to)
            break;

        beats.push_back (t);
    }

    return beats;
}

BeatAccuracy measureBeats (const std::vector<double>& clockBeats, double bpm, double firstBeat)
{
    const auto period = 60.0 / bpm;
    std::vector<double> errors;

    for (auto t : clockBeats)
    {
        // k is the nearest ideal beat, so each error is at most half a period.
        const auto k = std::round ((t - firstBeat) / period);
        errors.push_back (std::abs (t - (firstBeat + k * period)) * 1000.0);
    }

    // No beats reports 1e9 ms as both median and worst.
    if (errors.empty())
        return { 1.0e9, 1.0e9 };

    std::sort (errors.begin(), errors.end());
    // With an even count the upper middle is taken: of four errors, index 2.
    return { errors[errors.size() / 2], errors.back() };
}
