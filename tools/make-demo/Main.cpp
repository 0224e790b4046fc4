// ostra-make-demo: writes the deterministic drum loop used as the demo file.

#include "DemoLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
    constexpr const char* usage =
        "usage: ostra-make-demo [--tempo BPM] [--seconds S] [--rate HZ] OUTPUT.wav\n"
        "Writes a kick/snare/hi-hat loop as a 16-bit stereo WAV file (defaults: 124 BPM, 30 s, 44100 Hz).\n";

    // Only digits and dots are accepted, so a minus sign, an exponent or an empty string is
    // refused before parsing, and zero is refused after.
    bool parsePositive (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (! trimmed.containsOnly ("0123456789.") || trimmed.isEmpty())
            return false;

        value = trimmed.getDoubleValue();
        return value > 0.0;
    }

    // Prints the message and returns 2, which main passes on as the exit status for every usage or
    // write error.
    int fail (const juce::String& message)
    {
        std::cerr << "ostra-make-demo: " << message << "\n";
        return 2;
    }
}

int main (int argc, char* argv[])
{
    DemoLoopParameters parameters;
    juce::File output;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }

        if (arg == "--tempo" || arg == "--seconds" || arg == "--rate")
        {
            double value = 0.0;

            // An option takes the next argument as its value; a missing or non-positive value ends
            // the run before i skips past it.
            if (i + 1 >= argc || ! parsePositive (argv[i + 1], value))
                return fail (arg + " needs a positive number");

            ++i;

            if (arg == "--tempo")
                parameters.tempo = value;
            else if (arg == "--seconds")
                parameters.seconds = value;
            else
                parameters.sampleRate = value;

            continue;
        }

        // Only one positional argument is allowed: a second one, or any unknown option, is an
        // error.
        if (arg.startsWith ("-") || output != juce::File())
            return fail ("unexpected argument '" + arg + "' (see --help)");

        output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }

    if (output == juce::File())
        return fail ("no output file given (see --help)");

    const auto buffer = renderDemoLoop (parameters);

    output.getParentDirectory().createDirectory();
    // juce::FileOutputStream appends to an existing file, so the old file is removed first to
    // leave exactly the new loop.
    output.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (output);

    if (stream->failedToOpen())
        return fail ("cannot write " + output.getFullPathName());

    juce::WavAudioFormat wav;
    // 16-bit samples and no metadata. The stream stays owned by the unique_ptr until the writer
    // exists, so the failure path below still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), parameters.sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          16, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write a WAV file at this rate");

    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return fail ("writing " + output.getFullPathName() + " failed");

    return 0;
}
