#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

/** A fresh folder for one test's files, removed afterwards. */
class ScratchFolder final
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Writes 16-bit PCM WAV. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** A silent file of the given length: the tracker finds nothing in it, so the
    beat clock moves only by the taps and resyncs a test applies. */
void writeSilentWav (const juce::File& file, std::int64_t frames, double sampleRate, int channels = 2);

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file);

struct ToolRun
{
    int exitCode = -1;
    std::string out, err;

    std::vector<std::string> errLines() const;
};

/** Runs the built ostra-analyse with these arguments and captures both streams. */
ToolRun runAnalyse (const std::vector<std::string>& arguments, const ScratchFolder& scratch);

std::vector<std::string> readLines (const juce::File& file);
