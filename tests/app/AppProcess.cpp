/*
 * Runs a program as a child process for the tests, writing its standard output and error to one
 * file and tracking its exit. runCommand instead runs a command to completion and returns its
 * output. The constructor forks at once; isRunning and waitForExit poll with a non-blocking
 * waitpid, and the destructor kills and reaps a child still running.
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

    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // argv and the path are ready before fork, so the child only opens, redirects and execs; exit
    // code 127 reports a failed exec.
    const auto path = outputFile.getFullPathName().toStdString();
    pid = ::fork();

    if (pid == 0)
    {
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

    if (::waitpid (pid, &status, block ? 0 : WNOHANG) == pid)
    {
        exited = true;
        signalled = WIFSIGNALED (status);
        // A child ended by a signal records exit code -1.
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

    // A command that fails to start yields an empty string and exit code -1.
    if (! process.start (command))
    {
        if (exitCode != nullptr)
            *exitCode = -1;
        return {};
    }

    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);

    if (exitCode != nullptr)
        *exitCode = (int) process.getExitCode();

    return out;
}
