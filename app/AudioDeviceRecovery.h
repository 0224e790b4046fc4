#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Brings the audio device back after its server went away and returned
    (a JACK server restarted mid-show): JUCE closes such a device for good and
    tells nobody. Twice a second this looks at the device; once it is found
    closed twice in a row, its setup is kept and, as soon as the device type lists those
    devices again, opened as it was. Each step gets one line on the console.

    A device closed through the manager (none chosen, a failed start) is left
    alone: only an open device that closed by itself is brought back.

    Threads: [message thread] only.
*/
class AudioDeviceRecovery final : private juce::Timer
{
public:
    explicit AudioDeviceRecovery (juce::AudioDeviceManager& manager);
    ~AudioDeviceRecovery() override;

    /** True from the moment the device was found closed until it is open again. */
    bool isWaiting() const noexcept { return waiting; }

    /** How often the device was opened again. */
    int getNumRecoveries() const noexcept { return recoveries; }

    static constexpr int checkIntervalMs = 500;

private:
    void timerCallback() override;
    bool tryToReopen();

    juce::AudioDeviceManager& deviceManager;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    juce::String lostType;
    double lostAt = 0.0;
    bool waiting = false;
    int closedTicks = 0;
    int recoveries = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceRecovery)
};
