/*
 * Hands a file that is not executable to xdg-open through posix_spawnp, with stdin, stdout and
 * stderr pointed at /dev/null. The child is then polled every 20 ms for up to answerTimeoutMs. A
 * zero exit, or a child still running at the end, counts as opened. A spawn failure or a non-zero
 * exit reports that no handler exists. Each poll also checks whether the current thread was asked
 * to stop.
 */
#include "DesktopOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Passes the program's own environment to the child.
extern char** environ;

juce::Result DesktopOpener::open (const juce::File& installer)
{
    const auto name = installer.getFileName();
    const auto where = installer.getParentDirectory().getFullPathName();

    if (! isSafeToOpen (installer))
        return juce::Result::fail (name + " is marked as a program that can run, so it was not opened. It is in " + where + ".");

    // Everything the child needs is made before it exists.
    const juce::String program ("xdg-open");
    const auto path = installer.getFullPathName();
    // argv points into program and path, which live until the function returns, so they outlast
    // the spawn.
    char* argv[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (path.toRawUTF8()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = 0;
    // posix_spawnp searches PATH for xdg-open; if it can't be started, that is reported like a
    // missing handler.
    const auto spawned = posix_spawnp (&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    const auto noHandler = juce::Result::fail ("No program on this computer opens " + name + ". It is in "
                                               + where + "; install it from there.");

    if (spawned != 0)
        return noHandler;

    // Short waits, so a stop request is seen at once.
    for (auto waitedMs = 0; waitedMs < answerTimeoutMs; waitedMs += 20)
    {
        int status = 0;
        const auto done = waitpid (child, &status, WNOHANG);

        // Only a clean zero exit within the timeout counts as a handler found.
        if (done == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? juce::Result::ok() : noHandler;

        if (done < 0)
            return juce::Result::ok(); // reaped elsewhere: nothing more to learn

        if (juce::Thread::currentThreadShouldExit())
            return juce::Result::fail ("Stopped.");

        juce::Thread::sleep (20);
    }

    // Still running: it is showing the file.
    return juce::Result::ok();
}
