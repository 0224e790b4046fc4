// Kills a process that is saving settings at random moments and checks, each
// time, what the next start reads: the settings file must be readable and hold
// the last value whose save completed or the one being saved.
//
//   ostra-bench-settings-crash [rounds]          (default 1000)
//
// The child runs the program's own store: the preferences and their value
// exchange, broadcasting "Latency Compensation" = 1, 2, 3 ... as fast as it
// can, each save being the program's own save of the whole file. Before each
// broadcast it appends "n <value>" to a log, after it "d <value>". The parent
// sends SIGKILL at a random moment from 0 to 300 ms after starting the child
// (so some kills land while the child starts and reads the file), then opens
// the store as the next start would. Uses $XDG_CONFIG_HOME; run it with a
// scratch one.

#include "Preferences.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    const char* const name = ValueNames::latencyCompensation;

    void logLine (int fd, char kind, juce::int64 value)
    {
        char line[32];
        const auto length = std::snprintf (line, sizeof (line), "%c %lld\n", kind, (long long) value);
        [[maybe_unused]] const auto written = ::write (fd, line, (size_t) length);
    }

    [[noreturn]] void runWriter (const char* logPath)
    {
        const auto fd = ::open (logPath, O_WRONLY | O_APPEND | O_CREAT, 0644);
        juce::MessageManager::getInstance();
        auto* preferences = Preferences::getInstance();
        auto value = preferences->getUserSettings()->getValue (name).getLargeIntValue();

        for (;;)
        {
            ++value;
            logLine (fd, 'n', value);
            preferences->getExchange().broadcast (name, juce::var (value));
            logLine (fd, 'd', value);
        }
    }

    // The last completed value in the log, or `initial` when none completed.
    juce::int64 lastDone (const juce::File& log, juce::int64 initial)
    {
        juce::StringArray lines;
        log.readLines (lines);

        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("d "))
                return lines[i].substring (2).getLargeIntValue();

        return initial;
    }

    struct Read
    {
        bool readable = false;
        bool present = false;
        juce::int64 value = 0;
    };

    // What the program's next start finds.
    Read readAsNextStart()
    {
        Read r;
        auto* preferences = Preferences::getInstance();
        r.readable = preferences->getUnreadableFileBackup() == juce::File();
        r.present = preferences->getUserSettings()->containsKey (name);
        r.value = preferences->getUserSettings()->getValue (name).getLargeIntValue();
        Preferences::deleteInstance();
        return r;
    }
}

int main (int argc, char* argv[])
{
    if (argc == 3 && std::strcmp (argv[1], "--writer") == 0)
        runWriter (argv[2]);

    const auto rounds = argc > 1 ? std::atoi (argv[1]) : 1000;
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto log = juce::File::createTempFile (".log");
    std::mt19937 random (std::random_device {}());
    std::uniform_int_distribution<int> delayUs (0, 300000);

    // A first value on disk, so every round has an old value.
    Preferences::getInstance()->getExchange().broadcast (name, juce::var ((juce::int64) 0));
    Preferences::deleteInstance();

    int failures = 0, killedBeforeFirstSave = 0, killedMidSave = 0;
    juce::int64 previous = 0;

    for (int round = 0; round < rounds; ++round)
    {
        log.deleteFile();
        const auto pid = fork();

        if (pid == 0)
        {
            execl ("/proc/self/exe", argv[0], "--writer", log.getFullPathName().toRawUTF8(), (char*) nullptr);
            _exit (127);
        }

        ::usleep ((useconds_t) delayUs (random));
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);

        const auto done = lastDone (log, previous);
        const auto read = readAsNextStart();
        const auto acceptable = read.readable && read.present && (read.value == done || read.value == done + 1);

        if (read.value == previous && done == previous)
            ++killedBeforeFirstSave;
        else if (read.value == done + 1)
            ++killedMidSave;

        if (! acceptable)
        {
            ++failures;
            std::printf ("round %d: readable %d, present %d, value %lld, last saved %lld\n", round,
                         (int) read.readable, (int) read.present, (long long) read.value, (long long) done);
        }

        previous = read.value;
    }

    log.deleteFile();
    std::printf ("%d rounds: %d failures; %d killed before their first save completed, "
                 "%d with the value being saved already on disk; last value %lld\n",
                 rounds, failures, killedBeforeFirstSave, killedMidSave, (long long) previous);
    return failures == 0 ? 0 : 1;
}
