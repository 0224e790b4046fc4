#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The input level of the audio page: 64 segments on a cube-root scale, the
    last one red.

    Holding the device manager's input level measurement is what switches that
    measurement on, so it is held for the meter's whole life.

    Threads: [message thread] only. The measurement it reads is written by the
    audio thread through the framework's atomic.
*/
class SimpleLevelMeter final : public juce::Component,
                               private juce::Timer
{
public:
    explicit SimpleLevelMeter (juce::AudioDeviceManager& deviceManager);
    ~SimpleLevelMeter() override;

    void paint (juce::Graphics&) override;

    /** The level shown at the last tick (0 while not on screen). */
    double getLevel() const noexcept { return level; }

    /** How many of the 64 segments a level lights: round (cbrt (level) * 64). */
    static int litSegments (double level) noexcept;

    static constexpr int numSegments = 64;
    static constexpr int intervalMs = 50;

private:
    void timerCallback() override;

    juce::AudioDeviceManager& deviceManager;
    juce::AudioDeviceManager::LevelMeter::Ptr levelSource;
    double level = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLevelMeter)
};
