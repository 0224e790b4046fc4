/*
 * Runs helper programs for the tests. AppProcess forks and execs a command with stdout and stderr
 * written to a file. It learns the exit through waitpid, stops the process with SIGTERM through
 * terminate() or with SIGKILL in its destructor, and waitForExit() polls every 10 ms. runCommand
 * runs a command to completion through juce::ChildProcess and returns its output. VirtualScreen
 * starts Xvfb and openbox and points DISPLAY at the new screen for as long as it lives.
 */
#include "AppProcess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

AppProcess::AppProcess (const juce::StringArray& command, const juce::File& file)
    : outputFile (file)
{
    std::vector<std::string> args;
    for (const auto& a : command)
        args.push_back (a.toStdString());

    // argv points into args' strings, which stay alive here until the child's execvp.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto path = outputFile.getFullPathName().toStdString();
    pid = ::fork();

    if (pid == 0)
    {
        // The output file is truncated each time; if exec fails, the child exits with 127.
        const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (fd, 1);
        ::dup2 (fd, 2);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
}

AppProcess::~AppProcess()
{
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        reap (true);
    }
}

void AppProcess::reap (bool block)
{
    if (exited || pid <= 0)
        return;

    int status = 0;

    // With WNOHANG, waitpid returns 0 while the child runs, so exited stays false.
    if (::waitpid (pid, &status, block ? 0 : WNOHANG) == pid)
    {
        exited = true;
        signalled = WIFSIGNALED (status);
        // A child ended by a signal reports -1.
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
}

bool AppProcess::isRunning()
{
    reap (false);
    return pid > 0 && ! exited;
}

int AppProcess::waitForExit (int millis)
{
    // If the child is still running when time runs out, whatever exitCode already held is
    // returned.
    for (int waited = 0; waited < millis && isRunning(); waited += 10)
        juce::Thread::sleep (10);

    return exitCode;
}

void AppProcess::terminate()
{
    if (isRunning())
        ::kill (pid, SIGTERM);
}

juce::String runCommand (const juce::StringArray& command, int* exitCode)
{
    juce::ChildProcess process;

    if (! process.start (command))
    {
        if (exitCode != nullptr)
            *exitCode = -1;
        return {};
    }

    // Output is read to the end before waiting, for at most 10 s.
    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);

    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();

    return out;
}

VirtualScreen::VirtualScreen (const juce::File& folder, const juce::String& screen)
{
    const auto log = folder.getChildFile ("xvfb.log");
    // "-displayfd 1" makes Xvfb write its display number to stdout, which is the log file.
    xvfb = std::make_unique<AppProcess> (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp" },
                                         log);

    // Xvfb writes the display number it found free once it is ready.
    for (int i = 0; i < 500 && number.isEmpty(); ++i)
    {
        juce::Thread::sleep (10);
        // Only an all-digit first line counts; this polls for up to 5 s.
        number = log.loadFileAsString().trim().upToFirstOccurrenceOf ("\n", false, false);

        if (! number.containsOnly ("0123456789"))
            number = {};
    }

    // DISPLAY is set before openbox starts, so openbox inherits it.
    setenv ("DISPLAY", (":" + number).toRawUTF8(), 1);
    windowManager = std::make_unique<AppProcess> (juce::StringArray { "openbox" }, folder.getChildFile ("openbox.log"));
    juce::Thread::sleep (700);
}

VirtualScreen::~VirtualScreen()
{
    // The window manager is killed first, then Xvfb is given up to 3 s to end after SIGTERM.
    windowManager.reset();
    xvfb->terminate();
    xvfb->waitForExit (3000);
    unsetenv ("DISPLAY");
}
