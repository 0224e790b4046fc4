/*
 * Opens an audio file and checks that it can be analysed, returning either a reader or a one-line
 * reason. The checks run from cheapest to costliest: existence, folder, a readable stream, a
 * decoder among JUCE's basic formats, and finally the header's sample rate and channel count
 * against the limits declared beside this function.
 */
#include "AudioInput.h"

OpenedAudio openAudioFile (const juce::File& file)
{
    const auto name = file.getFullPathName();

    if (! file.exists())
        return { nullptr, "cannot open " + name + ": no such file" };

    if (file.isDirectory())
        return { nullptr, "cannot open " + name + ": it is a folder" };

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return { nullptr, "cannot read " + name + ": permission denied or unreadable" };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The stream is moved into the format manager here and is not touched afterwards.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return { nullptr, "cannot decode " + name + ": not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 audio file" };

    // A zero channel count or a rate below 1 Hz gets its own message, apart from the range check
    // below.
    if (reader->sampleRate < 1.0 || reader->numChannels == 0)
        return { nullptr, "cannot decode " + name + ": no usable sample rate or channels" };

    // The header's figures size the engine's buffers: a hostile one must be
    // refused here, not met as an allocation failure later.
    if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
        return { nullptr, "cannot analyse " + name + ": its sample rate of " + juce::String::formatted ("%.0f", reader->sampleRate)
                              + " Hz is outside " + juce::String::formatted ("%.0f", minSampleRate) + " to "
                              + juce::String::formatted ("%.0f", maxSampleRate) + " Hz" };

    // maxChannels is cast to unsigned so the comparison matches the reader's unsigned channel
    // count.
    if (reader->numChannels > (unsigned int) maxChannels)
        return { nullptr, "cannot analyse " + name + ": it has " + juce::String (reader->numChannels)
                              + " channels, more than " + juce::String (maxChannels) };

    return { std::move (reader), {} };
}
