// ostra-analyse: runs the tracking engine over an audio file, offline.

#include "AnalyseOptions.h"
#include "AnalysisOutputs.h"
#include "AudioInput.h"
#include "Diagnostics.h"
#include "OfflineAnalysis.h"
#include "ProgressBar.h"

#include <OstraVersion.h>

#include <iostream>

namespace
{
    // Every error goes to standard error with the tool's name in front. Exit code 1 is the
    // default; command-line errors use 2.
    int fail (const juce::String& message, int exitCode = 1)
    {
        std::cerr << "ostra-analyse: " << message << std::endl;
        return exitCode;
    }
}

int main (int argc, char* argv[])
{
    // The standard output carries the report or the JSON; the engine's own
    // diagnostic lines must not end up in it.
    EngineDiagnostics::setStream (std::cerr);

    juce::StringArray arguments;

    // Starting at 1 skips the program name, so the parser sees only user arguments.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseAnalyseOptions (arguments);

    if (! parsed.options.has_value())
        return fail (parsed.error, 2);

    const auto& options = *parsed.options;

    // If both --help and --version are given, only the help is printed.
    if (options.showHelp)
    {
        std::cout << analyseUsage();
        return 0;
    }

    if (options.showVersion)
    {
        std::cout << "ostra-analyse " << OstraVersion::text << "\n";
        return 0;
    }

    // A relative path is resolved against the working directory, while an absolute path is used as
    // given.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
    auto opened = openAudioFile (file);

    if (opened.reader == nullptr)
        return fail (opened.error);

    auto& reader = *opened.reader;
    // The last argument is the file's length in seconds; for example, 441000 samples at 44100 Hz
    // is 10 s.
    ProgressBar progress (reader.lengthInSamples, reader.sampleRate,
                          ProgressBar::wanted ((double) reader.lengthInSamples / reader.sampleRate));
    // With --json, no stream is passed for per-cycle lines, so standard output carries only the
    // JSON.
    AnalysisOutputs outputs (options.json ? nullptr : &std::cout, progress);

    if (options.reportPath.isNotEmpty())
        if (auto error = outputs.openReport (options.reportPath.toStdString()))
            return fail (*error);

    if (options.beatsPath.isNotEmpty())
        if (auto error = outputs.openBeats (options.beatsPath.toStdString()))
            return fail (*error);

    const auto result = OfflineAnalysis::run (reader, options.actions, outputs, options.engine);
    progress.finish();

    // The files are closed before the decode result is checked. A write error is therefore
    // reported first, and it ends the run without mentioning a decode failure.
    if (auto error = outputs.close())
        return fail (*error);

    // Any report and beat files written so far are left in place, covering the audio up to the
    // failure.
    if (! result.decoded)
        return fail ("decoding " + file.getFullPathName() + " failed after "
                     + juce::String ((double) result.framesFed / reader.sampleRate, 3) + " s");

    if (result.actionsIgnored > 0)
        std::cerr << "ostra-analyse: " << result.actionsIgnored
                  << " tap or resync time(s) at or after the end of the file were ignored" << std::endl;

    if (options.json)
        std::cout << toJson ({ file.getFullPathName().toStdString(), reader.sampleRate, (int) reader.numChannels, result });

    std::cout.flush();
    // A failed write to standard output, such as a closed pipe, turns success into exit code 1.
    return std::cout ? 0 : 1;
}
