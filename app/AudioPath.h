#pragma once

#include "RealtimeTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

/** Everything the session does on the audio thread, in one place: the device's
    inputs routed to its outputs, the file player mixed in, the block handed to
    the tracker, the input level followed, and the output gain applied.

    Threads:
    - getNextAudioBlock: [audio thread] no allocation, no lock, no system call
    - prepareToPlay, releaseResources, setRouting, setFilePlayer: [the thread
      that starts or stops the device, before it calls back]
    - setOutputGain, getInputLevel, getOutputGain: [any thread, lock-free]
*/
class AudioPath final : public juce::AudioSource
{
public:
    /** Which device channels are active, as the path routes them. */
    struct Routing
    {
        int highestInput = -1;
        int highestOutput = -1;
        int numInputs = 0;
        std::uint64_t inputs = 0; // devices with more than 64 channels route their first 64
        std::uint64_t outputs = 0;

        static Routing fromChannels (const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs);
    };

    explicit AudioPath (RealtimeTracker& tracker) noexcept;

    /** The player whose output joins the input before the tracker, or null. */
    void setFilePlayer (juce::AudioTransportSource* player) noexcept { filePlayer = player; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setRouting (const Routing& r) noexcept { routing = r; }
    Routing getRouting() const noexcept { return routing; }

    void setOutputGain (float gain) noexcept { outputGain.store (gain, std::memory_order_relaxed); }
    float getOutputGain() const noexcept { return outputGain.load (std::memory_order_relaxed); }
    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }

    /** The level the display reads. */
    const std::atomic<float>& getInputLevelSource() const noexcept { return inputLevel; }

    /** Copies inputs to outputs in the block as the device's channels say. [audio thread] */
    static void routeChannels (const juce::AudioSourceChannelInfo& info, const Routing& routing) noexcept;

    /** The level follower over one block: jumps up at once, decays by 0.99992
        per channel step, 0 below 0.001. Returns the new level. */
    static float updateInputLevel (float level, const juce::AudioBuffer<float>& block) noexcept;

private:
    void mixFilePlayer (const juce::AudioSourceChannelInfo& info) noexcept;

    RealtimeTracker& tracker;
    juce::AudioTransportSource* filePlayer = nullptr;
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputGain { 0.0f };

    // Written before the device calls back; only the audio thread touches
    // these while it runs.
    Routing routing;
    juce::AudioBuffer<float> filePlayerBuffer;
    bool filePlayerWasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPath)
};
