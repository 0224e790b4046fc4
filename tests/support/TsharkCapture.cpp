#include "TsharkCapture.h"

TsharkCapture::~TsharkCapture()
{
    tshark.kill();
    file.deleteFile();
}

bool TsharkCapture::start (const juce::String& filter, int packets)
{
    const juce::StringArray command { "tshark", "-i", "lo", "-f", filter, "-c", juce::String (packets),
                                      "-a", "duration:30", "-w", file.getFullPathName() };

    if (! tshark.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // "Capturing on" comes before the capture really runs; this comes after.
    // Read byte by byte: a longer read waits for the whole count.
    juce::String said;
    char c = 0;

    while (! said.contains ("Capture started"))
    {
        if (tshark.readProcessOutput (&c, 1) != 1)
            return false;

        said += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
    }

    return true;
}

juce::String TsharkCapture::read (const juce::StringArray& options)
{
    tshark.waitForProcessToFinish (30000);

    juce::StringArray command { "tshark", "-r", file.getFullPathName() };
    command.addArray (options);

    juce::ChildProcess reader;
    return reader.start (command, juce::ChildProcess::wantStdOut) ? reader.readAllProcessOutput() : juce::String();
}
