#include "AudioDeviceRecovery.h"

#include <cstdio>

AudioDeviceRecovery::AudioDeviceRecovery (juce::AudioDeviceManager& manager) : deviceManager (manager)
{
    startTimer (checkIntervalMs);
}

AudioDeviceRecovery::~AudioDeviceRecovery()
{
    stopTimer();
}

void AudioDeviceRecovery::timerCallback()
{
    if (! waiting)
    {
        auto* device = deviceManager.getCurrentAudioDevice();

        if (device == nullptr || device->isOpen())
        {
            closedTicks = 0;
            return;
        }

        // JACK's thread closes the device as the server goes; one more look
        // half a second later leaves it time to be done with it before the
        // manager deletes it.
        if (++closedTicks < 2)
            return;

        // Closed under the manager's feet: keep what it was, then let the
        // manager forget it so that it can open it again.
        lostSetup = deviceManager.getAudioDeviceSetup();
        lostType = deviceManager.getCurrentAudioDeviceType();
        lostAt = juce::Time::getMillisecondCounterHiRes();
        waiting = true;

        std::printf ("Audio: the %s device \"%s\" went away; reopening it when it returns\n", lostType.toRawUTF8(),
                     lostSetup.outputDeviceName.isNotEmpty() ? lostSetup.outputDeviceName.toRawUTF8()
                                                             : lostSetup.inputDeviceName.toRawUTF8());
        std::fflush (stdout);
        deviceManager.closeAudioDevice();
    }

    // Another device chosen meanwhile on the audio page: that choice stands.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        waiting = false;
        return;
    }

    if (tryToReopen())
    {
        waiting = false;
        ++recoveries;

        std::printf ("Audio: reopened the %s device, %.1f s after it went away\n", lostType.toRawUTF8(),
                     (juce::Time::getMillisecondCounterHiRes() - lostAt) / 1000.0);
        std::fflush (stdout);
    }
}

bool AudioDeviceRecovery::tryToReopen()
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr || type->getTypeName() != lostType)
        return false;

    // The type lists what its server offers now (for JACK, nothing while
    // no server runs).
    type->scanForDevices();
    const auto outputs = type->getDeviceNames (false);
    const auto inputs = type->getDeviceNames (true);

    if ((lostSetup.outputDeviceName.isNotEmpty() && ! outputs.contains (lostSetup.outputDeviceName))
        || (lostSetup.inputDeviceName.isNotEmpty() && ! inputs.contains (lostSetup.inputDeviceName)))
        return false;

    auto setup = lostSetup;
    const auto error = deviceManager.setAudioDeviceSetup (setup, false);
    auto* device = deviceManager.getCurrentAudioDevice();

    return error.isEmpty() && device != nullptr && device->isOpen();
}
