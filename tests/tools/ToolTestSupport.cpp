/*
 * Shared helpers for the tool tests. They cover a temporary folder removed on destruction, WAV
 * writing and reading through JUCE, and running the built analysis executable through the shell.
 * The executable's stdout and stderr go to fixed files in the scratch folder, which are read back
 * into a ToolRun after it exits.
 */
#include "ToolTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

// Uses a fresh temporary file name and makes a directory of it. The result of createDirectory is
// not checked.
ScratchFolder::ScratchFolder()
    : folder (juce::File::createTempFile ("ostra-tool-test"))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // Removes the folder with everything in it, so every file handed out by file() goes with it.
    folder.deleteRecursively();
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first to
    // make the write start from empty.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));

    // On success the writer owns the stream, so the unique_ptr lets go of it. If no writer is
    // made, the stream is closed on return and no audio is written, with no error raised.
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
}

void writeSilentWav (const juce::File& file, std::int64_t frames, double sampleRate, int channels)
{
    // The frame count is narrowed to int for the buffer size.
    juce::AudioBuffer<float> audio (channels, (int) frames);
    // A new JUCE AudioBuffer's contents are undefined, so it must be cleared to be silent.
    audio.clear();
    writeWav (file, audio, sampleRate);
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader is given ownership of the input stream. The result is null if the file does not
    // open as WAV.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// Splits the captured stderr on newlines. A trailing newline adds no empty last line.
std::vector<std::string> ToolRun::errLines() const
{
    std::vector<std::string> lines;
    std::istringstream in (err);

    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    return lines;
}

namespace
{
    // Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped
    // quote, reopen). For example, it's becomes 'it'\''s'.
    std::string shellQuoted (const std::string& s)
    {
        std::string quoted = "'";

        for (auto c : s)
            quoted += (c == '\'') ? std::string ("'\\''") : std::string (1, c);

        return quoted + "'";
    }

    std::string slurp (const juce::File& file)
    {
        return file.loadFileAsString().toStdString();
    }
}

ToolRun runAnalyse (const std::vector<std::string>& arguments, const ScratchFolder& scratch)
{
    // OSTRA_ANALYSE_PATH comes from the build as the path of the tool under test.
    std::string command = shellQuoted (OSTRA_ANALYSE_PATH);

    for (const auto& argument : arguments)
        command += " " + shellQuoted (argument);

    const auto out = scratch.file ("stdout.txt");
    const auto err = scratch.file ("stderr.txt");
    // stdin comes from /dev/null so the tool never waits on input. Both outputs overwrite the same
    // two files on every call within a scratch folder.
    command += " </dev/null >" + shellQuoted (out.getFullPathName().toStdString())
               + " 2>" + shellQuoted (err.getFullPathName().toStdString());

    ToolRun run;
    // std::system returns a wait status. A run that ended other than by exiting, such as by a
    // signal, is reported as exit code −1.
    const auto status = std::system (command.c_str());
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.out = slurp (out);
    run.err = slurp (err);
    return run;
}

std::vector<std::string> readLines (const juce::File& file)
{
    std::vector<std::string> lines;
    // A missing or unreadable file gives an empty list.
    std::ifstream in (file.getFullPathName().toStdString());

    for (std::string line; std::getline (in, line);)
        lines.push_back (line);

    return lines;
}
