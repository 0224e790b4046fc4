#include "Metronome.h"
#include "Nonblocking.h"

#include <OstraAssets.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    juce::AudioBuffer<float> decodeClick()
    {
        juce::AudioFormatManager formatManager;
        formatManager.registerBasicFormats();

        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (OstraAssets::Click_wav,
                                                       (size_t) OstraAssets::Click_wavSize,
                                                       false)));

        juce::AudioBuffer<float> click;

        if (reader != nullptr && reader->lengthInSamples > 0)
        {
            // Only a 44.1 kHz recording is resampled correctly; the asset is one.
            jassert (juce::approximatelyEqual (reader->sampleRate, Metronome::clickSampleRate));

            const auto length = (int) reader->lengthInSamples;
            click.setSize (1, length);
            reader->read (&click, 0, length, 0, true, false);
        }

        return click;
    }
}

Metronome::Metronome (BeatClock& beatClockToFollow, const ClockSource& clockToUse)
    : beatClock (beatClockToFollow),
      clock (clockToUse),
      clickRecording (decodeClick()),
      clickTrigger ([this] { restartClick(); })
{
}

Metronome::~Metronome() = default;

void Metronome::prepareToPlay (int, double newSampleRate)
{
    sampleRate = newSampleRate;
    playPosition = 0;
    playing = false;
    lastGain = volume.load (std::memory_order_relaxed);

    if (sampleRate <= 0.0 || clickRecording.getNumSamples() == 0)
    {
        renderedClick.setSize (1, 0);
        return;
    }

    // The same resampler (and so the same sound) a transport source would use
    // for this rate, run once over the whole click instead of block by block.
    const auto ratio = clickSampleRate / sampleRate;
    const auto length = (int) std::ceil ((double) clickRecording.getNumSamples() / ratio);

    juce::MemoryAudioSource recording (clickRecording, false);
    juce::ResamplingAudioSource resampler (&recording, false, 1);
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (length, sampleRate);

    renderedClick.setSize (1, length);
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (renderedClick));
    resampler.releaseResources();
}

void Metronome::releaseResources()
{
    playing = false;
    renderedClick.setSize (1, 0);
}

void Metronome::getNextAudioBlock (const juce::AudioSourceChannelInfo& info) OSTRA_NONBLOCKING
{
    const auto now = clock.nowSeconds();

    // When the start of this block will be heard.
    const auto latencySeconds = (float) outputLatencySamples.load (std::memory_order_relaxed) / (float) sampleRate;
    const auto t = (double) latencySeconds + now;

    // One snapshot, so a tempo change between two reads cannot tear the position.
    const auto position = beatClock.read().barPositionAt (t, beatClock.getBeatsPerBar());

    // The sign stays: before the clock's reference time the phase is negative
    // and counts as the first half of a beat.
    const auto phase = std::fmod (position, 1.0);

    restartedThisBlock = false;
    clickTrigger.update (phase);

    renderClick (info);
}

void Metronome::setVolume (float gain) noexcept
{
    volume.store (gain, std::memory_order_relaxed);
}

void Metronome::setOutputLatency (int samples) noexcept
{
    outputLatencySamples.store (samples, std::memory_order_relaxed);
}

void Metronome::restartClick() noexcept
{
    if (sampleRate > 0.0)
        playPosition = 0;

    playing = true;
    restartedThisBlock = true;
}

void Metronome::renderClick (const juce::AudioSourceChannelInfo& info) noexcept
{
    const auto gain = volume.load (std::memory_order_relaxed);

    // A volume change while the click sounds glides over the block instead of
    // stepping; a click that starts here starts from silence, so it takes the
    // new volume at once.
    const auto startGain = restartedThisBlock ? gain : lastGain;
    lastGain = gain;

    const auto available = renderedClick.getNumSamples() - playPosition;

    if (available <= 0)
        playing = false;

    if (! playing || info.numSamples <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto numToCopy = juce::jmin (info.numSamples, available);
    const auto endGain = startGain + (gain - startGain) * (float) numToCopy / (float) info.numSamples;
    const auto* source = renderedClick.getReadPointer (0, playPosition);
    auto& buffer = *info.buffer;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        buffer.copyFromWithRamp (channel, info.startSample, source, numToCopy, startGain, endGain);

        if (numToCopy < info.numSamples)
            buffer.clear (channel, info.startSample + numToCopy, info.numSamples - numToCopy);
    }

    playPosition += numToCopy;
    playing = playPosition < renderedClick.getNumSamples();
}
