#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens an audio file for the analyser with every basic format JUCE reads. */
struct OpenedAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error; // one line, set when reader is null
};

/** Refuses, with a one-line error, files whose rate or channel count the
    engine cannot size its buffers for. */
OpenedAudio openAudioFile (const juce::File& file);

inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 384000.0;
inline constexpr int maxChannels = 64;
