#pragma once

#include "BeatClock.h"
#include "Clock.h"
#include "PhaseTrigger.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The audible click on every beat of the beat clock.

    Once per block it asks the beat clock where the end of the block will be
    when it leaves the speakers (now plus the output latency, less the click's
    offset); when a beat has passed by then, the click starts at that beat's
    own sample in the block. A click still sounding is cut there.

    The click is decoded once at construction and resampled to the device rate
    in prepareToPlay, so a block only copies samples. The framework's transport
    and mixer sources would do the same job, but both take a lock in every
    block, and starting a transport posts a change message: neither belongs on
    the audio thread.

    Every output channel carries the same mono click, so a click heard on the
    main pair is also on any further outputs (in-ear or booth feeds).

    Threads: prepareToPlay and releaseResources run while the device is
    stopped, so they never overlap getNextAudioBlock.
*/
class Metronome final : public juce::AudioSource
{
public:
    /** [message thread] Both references must outlive the metronome. */
    Metronome (BeatClock& beatClockToFollow, const ClockSource& clockToUse);
    ~Metronome() override;

    /** [message thread, device stopped] Resamples the click to the device rate. */
    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;

    /** [message thread, device stopped] */
    void releaseResources() override;

    /** [audio thread] Allocates nothing, locks nothing, makes no system call. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Linear gain: 1.0 is the recording's own level; 0 (the initial volume) is silent. [any thread] */
    void setVolume (float gain) noexcept;
    float getVolume() const noexcept { return volume.load(); }

    /** How long after a block is rendered it is heard. [any thread] */
    void setOutputLatency (int samples) noexcept;

    /** Moves the click after its beat (positive) or before it (negative,
        from the beat clock's prediction); non-finite counts as 0. [any thread] */
    void setOffsetMs (double milliseconds) noexcept;
    double getOffsetMs() const noexcept { return offsetSeconds.load() * 1000.0; }

    /** The sample rate of the embedded click recording. */
    static constexpr double clickSampleRate = 44100.0;

private:
    void restartClick() noexcept;
    void renderClick (const juce::AudioSourceChannelInfo& info, int clickStart) noexcept;

    // Copies what is left of the click into count samples from start, ramping
    // its gain; silence after its end. Returns the samples copied.
    int copyClick (juce::AudioBuffer<float>& buffer, int start, int count, float fromGain, float toGain) noexcept;

    BeatClock& beatClock;
    const ClockSource& clock;

    juce::AudioBuffer<float> clickRecording; // mono, at clickSampleRate
    juce::AudioBuffer<float> renderedClick;  // mono, at the device rate

    std::atomic<float> volume { 0.0f };
    std::atomic<int> outputLatencySamples { 0 };
    std::atomic<double> offsetSeconds { 0.0 };
    double sampleRate = 0.0;

    // Audio thread only.
    int playPosition = 0;
    bool playing = false;
    bool restartedThisBlock = false;
    float lastGain = 0.0f;
    PhaseTrigger clickTrigger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Metronome)
};
