/*
 * Runs LinkHut as a forked child against its own JackServer, with one pipe for its input and
 * another for its output. A reader thread splits that output into lines, parses status lines into
 * `current` under statusLock, and status() returns a copy. The destructor asks LinkHut to quit
 * with 'q', closes the input, waits, and kills the child if needed. Only then does it join the
 * reader, which ends when the pipe reaches end of file.
 */
#include "LinkHutProcess.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

LinkHutProcess::LinkHutProcess()
    : jack (48000, 256),
      serverName (jack.getName())
{
    if (! jack.isRunning())
        return;

    // in: the parent writes in[1] and the child reads in[0]. out: the child writes out[1] and the
    // parent reads out[0].
    int in[2], out[2];

    // On failure pid stays -1: no child, no reader, and isRunning stays false.
    if (pipe (in) != 0 || pipe (out) != 0)
        return;

    pid = fork();

    if (pid == 0)
    {
        dup2 (in[0], STDIN_FILENO);
        dup2 (out[1], STDOUT_FILENO);
        dup2 (out[1], STDERR_FILENO);
        close (in[1]);
        close (out[0]);
        // Set in the child only, so LinkHut's JACK client finds this server and never starts one
        // of its own.
        setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        execlp ("LinkHut", "LinkHut", (char*) nullptr);
        // Exit code 127 when exec fails. _exit skips the parent's exit handlers in the forked
        // copy.
        _exit (127);
    }

    // The parent closes the child's ends so that read returns 0 once the child exits, ending the
    // reader thread.
    close (in[0]);
    close (out[1]);
    toChild = in[1];
    fromChild = out[0];
    reader = std::thread ([this] { readOutput(); });
}

LinkHutProcess::~LinkHutProcess()
{
    if (pid > 0)
    {
        press ("q", 0);
        close (toChild);

        // Up to 200 polls of 10 ms (about 2 s) before SIGKILL.
        for (int i = 0; i < 200 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (10);

        if (waitpid (pid, nullptr, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    if (reader.joinable())
        reader.join();

    if (fromChild >= 0)
        close (fromChild);
}

bool LinkHutProcess::isRunning() const noexcept
{
    return status().valid;
}

void LinkHutProcess::press (const std::string& keys, int pauseMs)
{
    for (auto key : keys)
    {
        // A failed write, for example once the child is gone, drops the remaining keys.
        if (write (toChild, &key, 1) != 1)
            return;

        if (pauseMs > 0)
            juce::Thread::sleep (pauseMs);
    }
}

LinkHutProcess::Status LinkHutProcess::status() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return current;
}

void LinkHutProcess::readOutput()
{
    std::string line;
    char buffer[512];

    for (;;)
    {
        const auto n = read (fromChild, buffer, sizeof (buffer));

        if (n <= 0)
            return;

        for (ssize_t i = 0; i < n; ++i)
        {
            const auto c = buffer[i];

            // Both CR and LF end a line, so a status line redrawn in place with carriage returns
            // is parsed each time.
            if (c != '\r' && c != '\n')
            {
                line += c;
                continue;
            }

            // "yes | 1 | 4 | no [playing] | 120.00 | 3.25 | XOOO"
            const auto fields = juce::StringArray::fromTokens (juce::String (line), "|", {});
            line.clear();

            // Fewer than seven fields means the line is not a status line, like other program
            // output.
            if (fields.size() < 7)
                continue;

            const auto enabled = fields[0].trim();

            if (enabled != "yes" && enabled != "no")
                continue;

            const std::lock_guard<std::mutex> lock (statusLock);
            // Following the sample line, field 1 gives the peers and field 4 the tempo, for
            // example 1 and 120.00.
            current = { true, enabled == "yes", fields[1].trim().getIntValue(), fields[4].trim().getDoubleValue() };
        }
    }
}
