// Figures of the running program, not a test: CPU use of the application
// idling for 60 s on a JACK dummy server at 48 kHz, the time from launch to
// its window on screen, and the real period of the 33 ms frame timer over
// 60 s. Run it in a private network namespace (the program joins Link and
// sends Art-Net):
//   unshare -n bash -c 'ip link set lo up && HOME=$(mktemp -d) build/tests/ostra_ui_figures'
#include "AppProcess.h"
#include "JackServer.h"
#include "PrivateNetwork.h"
#include "TempHome.h"
#include "VevudizavidImpl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
    const juce::File appBinary { OSTRA_APP_PATH };

    // utime + stime of a process, in seconds.
    double cpuSeconds (const juce::String& pid)
    {
        const auto stat = juce::File ("/proc/" + pid + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        // After the command name: state is field 0, utime field 11, stime field 12.
        return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
    }

    void applicationFigures (const juce::File& logs, int seconds)
    {
        VirtualScreen screen (logs);
        const auto launched = juce::Time::getMillisecondCounterHiRes();
        AppProcess app ({ appBinary.getFullPathName() }, logs.getChildFile ("ostra.log"));

        // The window is mapped once the first frame has been painted into it.
        auto shown = 0.0;
        for (int i = 0; i < 2000 && shown == 0.0; ++i)
        {
            if (runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^Ostra$" }).trim().isNotEmpty())
                shown = juce::Time::getMillisecondCounterHiRes();
            else
                juce::Thread::sleep (5);
        }

        std::printf ("launch to window on screen: %.0f ms\n", shown - launched);

        const auto pid = runCommand ({ "pgrep", "-n", "-f", appBinary.getFullPathName() }).trim();
        juce::Thread::sleep (3000); // let start-up settle
        const auto cpu0 = cpuSeconds (pid);
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (seconds * 1000);
        const auto cpu1 = cpuSeconds (pid);
        const auto wall1 = juce::Time::getMillisecondCounterHiRes();

        std::printf ("application CPU over %d s, idle input, JACK dummy 48 kHz / 512: %.2f %% of one core\n",
                     seconds, 100.0 * (cpu1 - cpu0) / ((wall1 - wall0) / 1000.0));

        app.terminate();
        app.waitForExit (5000);
    }

    void frameTimerFigures (int seconds)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        std::vector<double> frames;
        frames.reserve ((size_t) seconds * 40);

        {
            VevudizavidImpl session;
            session.getMainComponent().onFrame = [&frames] (double) {
                frames.push_back (juce::Time::getMillisecondCounterHiRes());
            };

            juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
            session.getMainComponent().onFrame = nullptr;
        }

        std::vector<double> gaps;
        for (size_t i = 1; i < frames.size(); ++i)
            gaps.push_back (frames[i] - frames[i - 1]);

        if (gaps.empty())
            return;

        auto sorted = gaps;
        std::sort (sorted.begin(), sorted.end());
        std::printf ("frame timer over %d s (%zu frames): median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                     seconds, frames.size(), sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back());
    }
}

int main (int argc, char* argv[])
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
    {
        std::fprintf (stderr, "ostra_ui_figures: %s\n", reason.c_str());
        return 1;
    }

    const auto seconds = argc > 1 ? std::atoi (argv[1]) : 60;
    TempHome home;
    JackServer jack;

    if (! jack.isRunning())
    {
        std::fprintf (stderr, "ostra_ui_figures: no JACK server\n");
        return 1;
    }

    applicationFigures (home.folder(), seconds);
    frameTimerFigures (seconds);
    return 0;
}
