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
    if (sampleRate <= 0.0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    const auto now = clock.nowSeconds();
    const auto blockSeconds = (double) info.numSamples / sampleRate;

    // When the end of this block will be heard, less the click's own delay:
    // the beat whose click falls in this block has passed by then.
    const auto latencySeconds = (float) outputLatencySamples.load (std::memory_order_relaxed) / (float) sampleRate;
    const auto t = (double) latencySeconds + now + blockSeconds - offsetSeconds.load (std::memory_order_relaxed);

    // One snapshot, so a tempo change between two reads cannot tear the position.
    const auto state = beatClock.read();
    const auto position = state.barPositionAt (t, beatClock.getBeatsPerBar());

    // The sign stays: before the clock's reference time the phase is negative
    // and counts as the first half of a beat.
    const auto phase = std::fmod (position, 1.0);

    restartedThisBlock = false;
    clickTrigger.update (phase);

    // The click starts on its beat's sample: as far before the block's end
    // as the beat is before the position there (a beat before the block, as
    // after a RESYNC or at the start, starts it at once).
    auto clickStart = -1;

    if (restartedThisBlock)
    {
        const auto beatsSince = position - std::floor (position);
        const auto samplesSince = (int) std::lround (beatsSince * state.beatLength() * sampleRate);
        clickStart = juce::jlimit (0, juce::jmax (0, info.numSamples - 1), info.numSamples - samplesSince);
    }

    renderClick (info, clickStart);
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
    restartedThisBlock = true;
}

void Metronome::setOffsetMs (double milliseconds) noexcept
{
    offsetSeconds.store (std::isfinite (milliseconds) ? milliseconds / 1000.0 : 0.0, std::memory_order_relaxed);
}

int Metronome::copyClick (juce::AudioBuffer<float>& buffer, int start, int count, float fromGain, float toGain) noexcept
{
    const auto numToCopy = juce::jlimit (0, count, renderedClick.getNumSamples() - playPosition);

    if (numToCopy > 0)
    {
        const auto* source = renderedClick.getReadPointer (0, playPosition);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.copyFromWithRamp (channel, start, source, numToCopy, fromGain, toGain);
    }

    if (numToCopy < count)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.clear (channel, start + numToCopy, count - numToCopy);

    playPosition += numToCopy;
    playing = playPosition < renderedClick.getNumSamples();
    return numToCopy;
}

void Metronome::renderClick (const juce::AudioSourceChannelInfo& info, int clickStart) noexcept
{
    const auto gain = volume.load (std::memory_order_relaxed);

    // A volume change while the click sounds glides over the block instead of
    // stepping; a click that starts here starts from silence, so it takes the
    // new volume at once.
    const auto startGain = lastGain;
    lastGain = gain;

    const auto n = info.numSamples;

    if (n <= 0 || renderedClick.getNumSamples() == 0)
    {
        playing = false;
        info.clearActiveBufferRegion();
        return;
    }

    auto& buffer = *info.buffer;

    // Up to the new click (or the whole block), what is left of the last one.
    const auto before = clickStart >= 0 ? clickStart : n;

    if (before > 0)
    {
        if (playing)
        {
            const auto rampEnd = [&] (int copied) { return startGain + (gain - startGain) * (float) copied / (float) n; };
            const auto available = renderedClick.getNumSamples() - playPosition;
            copyClick (buffer, info.startSample, before, startGain, rampEnd (juce::jmin (before, available)));
        }
        else
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.clear (channel, info.startSample, before);
        }
    }

    if (clickStart >= 0)
    {
        playPosition = 0;
        copyClick (buffer, info.startSample + clickStart, n - clickStart, gain, gain);
    }
}
