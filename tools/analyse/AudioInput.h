#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens an audio file for the analyser with every basic format JUCE reads. */
struct OpenedAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error; // one line, set when reader is null
};

OpenedAudio openAudioFile (const juce::File& file);
