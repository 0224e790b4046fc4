// Times the session's audio path the way the device drives it, block by
// block, and counts the xruns a JACK device reports with and without it.
//
//   ostra-bench-session cost [blocks]        per-block cost at 48 kHz, 512 frames, stereo
//   ostra-bench-session xruns SECONDS MODE   MODE = session | bypass; needs a JACK server
//
// Run it inside a private network namespace: the session joins Link.
#include "VevudizavidImpl.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

namespace
{
    // The session reads and writes its settings file: keep it away from the user's.
    void useScratchHome()
    {
        // A new temporary path is made into a directory and set as HOME, with its .config child as
        // XDG_CONFIG_HOME; main calls this first, so the session created later reads and writes
        // its settings there.
        const auto home = juce::File::createTempFile ("ostra-bench-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    // Only the session's and the metronome's getNextAudioBlock calls are inside the timed span;
    // the input copy before them is not timed. The sorted times give the median, p99 and worst
    // block.
    int cost (int numBlocks)
    {
        constexpr int blockSize = 512;
        constexpr double sampleRate = 48000.0;

        VevudizavidImpl session;
        session.valueChanged ("Output Volume", 1.0);
        session.valueChanged ("Metronome Volume", 1.0);
        session.prepareToPlay (blockSize, sampleRate);
        // The metronome is prepared on its own because each block renders it separately, into the
        // click buffer.
        session.getMetronome().prepareToPlay (blockSize, sampleRate);

        juce::BigInteger stereo;
        // Bits 0 and 1 are set, so the routing uses channels 0 and 1 for both input and output.
        stereo.setRange (0, 2, true);
        session.getAudioPath().setRouting (AudioPath::Routing::fromChannels (stereo, stereo));

        juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize), click (2, blockSize);
        // Seed 1 gives the same noise on every run, each sample in [-0.5, 0.5).
        juce::Random random (1);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (c, i, random.nextFloat() - 0.5f);

        std::vector<double> micros;
        micros.reserve ((size_t) numBlocks);

        for (int b = 0; b < numBlocks; ++b)
        {
            // Each block is refilled from the input first, because the session processes the
            // buffer in place; every timed block then starts from the same noise.
            block.makeCopyOf (input, true);
            const auto start = std::chrono::steady_clock::now();
            session.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
            session.getMetronome().getNextAudioBlock (juce::AudioSourceChannelInfo (&click, 0, blockSize));
            const auto end = std::chrono::steady_clock::now();
            micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        }

        std::sort (micros.begin(), micros.end());
        // For 512 frames at 48 kHz this is about 10666.67 µs, the time a block may take before it
        // is late.
        const auto period = blockSize / sampleRate * 1.0e6;
        const auto median = micros[micros.size() / 2];
        // With the default 20000 blocks, this is index 19800 of the sorted times.
        const auto p99 = micros[(size_t) ((double) micros.size() * 0.99)];

        std::cout << "blocks " << numBlocks << ", period " << period << " us\n"
                  << "median " << median << " us (" << 100.0 * median / period << " % of the period)\n"
                  << "p99    " << p99 << " us (" << 100.0 * p99 / period << " % of the period)\n"
                  << "worst  " << micros.back() << " us\n";
        return 0;
    }

    // Writes silence to every non-null output and ignores the input, so this mode counts the xruns
    // the device has with no processing.
    struct Bypass final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[c], numSamples);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // Only "session" builds the session and uses its device manager; any other mode string takes
    // the bypass path.
    int xruns (int seconds, const juce::String& mode)
    {
        std::unique_ptr<VevudizavidImpl> session;
        juce::AudioDeviceManager bypassManager;
        Bypass bypass;
        juce::AudioDeviceManager* manager = nullptr;

        if (mode == "session")
        {
            session = std::make_unique<VevudizavidImpl>();
            manager = &session->getDeviceManager();
        }
        else
        {
            // Two inputs, two outputs, no saved state, and the default device if opening fails.
            bypassManager.initialise (2, 2, nullptr, true);
            bypassManager.addAudioCallback (&bypass);
            manager = &bypassManager;
        }

        auto* device = manager->getCurrentAudioDevice();

        if (device == nullptr)
        {
            std::cerr << "no audio device: is a JACK server running?\n";
            return 1;
        }

        const auto before = device->getXRunCount();
        // The message loop runs for the whole span while the device keeps calling back; the xruns
        // are the count after it minus the count before.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
        std::cout << mode << ": " << device->getTypeName() << " " << device->getCurrentBufferSizeSamples()
                  << " frames at " << device->getCurrentSampleRate() << " Hz, xruns in " << seconds << " s: "
                  << device->getXRunCount() - before << "\n";

        // bypass is destroyed before bypassManager, so it is removed from the manager first.
        if (session != nullptr)
            session.reset();
        else
            bypassManager.removeAudioCallback (&bypass);

        return 0;
    }
}

int main (int argc, char** argv)
{
    useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::String what = argc > 1 ? argv[1] : "cost";

    if (what == "cost")
        return cost (argc > 2 ? std::atoi (argv[2]) : 20000);

    // xruns needs both SECONDS and MODE; anything else gets the usage line and exit code 2.
    if (what == "xruns" && argc > 3)
        return xruns (std::atoi (argv[2]), argv[3]);

    std::cerr << "usage: ostra-bench-session cost [blocks] | xruns SECONDS session|bypass\n";
    return 2;
}
