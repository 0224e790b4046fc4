#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <memory>

/** The program (or any command) as a child process with its own pid, so a
    test can send it SIGTERM and read its exit code. Output goes to a file. */
class AppProcess final
{
public:
    AppProcess (const juce::StringArray& command, const juce::File& outputFile);
    ~AppProcess();

    bool isRunning();
    /** The exit code, or -1 while running or when killed by a signal; waits up to `millis`. */
    int waitForExit (int millis);
    void terminate();
    juce::String output() const { return outputFile.loadFileAsString(); }
    bool exitedBySignal() const { return signalled; }
    pid_t processId() const { return pid; }

private:
    void reap (bool block);

    pid_t pid = -1;
    int exitCode = -1;
    bool exited = false, signalled = false;
    juce::File outputFile;
};

/** Xvfb with openbox on a free display number, DISPLAY set for the object's
    life. Their logs go into `folder`; `screen` is Xvfb's WxHxD. */
class VirtualScreen final
{
public:
    explicit VirtualScreen (const juce::File& folder, const juce::String& screen = "640x480x24");
    ~VirtualScreen();

    bool isRunning() const { return number.isNotEmpty(); }

private:
    std::unique_ptr<AppProcess> xvfb, windowManager;
    juce::String number;
};

/** Runs a command to completion and returns its standard output. */
juce::String runCommand (const juce::StringArray& command, int* exitCode = nullptr);
