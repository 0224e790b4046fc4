#include "FuzzEntries.h"

#include "AudioInput.h"
#include "OfflineAnalysis.h"

juce::String FuzzEntries::audioFile (const juce::uint8* data, size_t size)
{
    prepareProcess();

    const auto file = scratchFolder().getChildFile ("input");

    if (! file.replaceWithData (data, size))
        return "cannot write " + file.getFullPathName();

    auto opened = openAudioFile (file);

    if (opened.reader == nullptr)
        return opened.error.containsChar ('\n') ? "a refusal of more than one line: " + opened.error : juce::String();

    // The first blocks, as the analyser reads them: every channel the header
    // claims, one block at a time from the start.
    auto& reader = *opened.reader;
    const auto numChannels = std::max (1, (int) reader.numChannels);
    const auto blockSize = OfflineAnalysis::blockSize;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (std::int64_t start = 0; start < std::min<std::int64_t> (reader.lengthInSamples, 4 * blockSize); start += blockSize)
        reader.read (buffer.getArrayOfWritePointers(), numChannels, start, blockSize);

    return {};
}
