// The program's entry: answers --help and --version without starting
// anything, and refuses to start a window without a display instead of
// letting the framework crash on it.
#include "OstraApplication.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        return new OstraApplication();
    }

    // The framework loads X11 itself at run time; asking the same library
    // whether the display opens costs nothing and keeps us unlinked from it.
    bool displayAvailable()
    {
        const auto* name = std::getenv ("DISPLAY");

        if (name == nullptr || *name == 0)
            return false;

        auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
        auto available = false;

        if (open != nullptr && close != nullptr)
        {
            if (auto* display = open (nullptr))
            {
                available = true;
                close (display);
            }
        }

        ::dlclose (x11);
        return available;
    }

    void printHelp()
    {
        std::printf ("Usage: ostra [--headless] [--play FILE] | --help | --version\n"
                     "\n"
                     "Follows the tempo and beat of live audio and sends it to Ableton Link,\n"
                     "MIDI clock, Art-Net and a metronome click, showing it in a small window.\n"
                     "\n"
                     "  --headless  run without a window: TAP and RESYNC come over OSC (UDP port\n"
                     "              3334) and MIDI; Link, MIDI clock, Art-Net and the click keep\n"
                     "              running. Ends on SIGTERM or Ctrl+C.\n"
                     "  --play FILE play a WAV, AIFF or MP3 file into the tracker from its start,\n"
                     "              as if it came in at the audio input, and show the player\n"
                     "              (for rehearsing with a recording)\n"
                     "  --help      show this text and exit\n"
                     "  --version   show the version and exit\n");
    }
}

int main (int argc, char* argv[])
{
    // A diagnostic line written after the reader of our output went away
    // (ostra --headless | logger) must fail quietly, not end the show, on
    // every thread. Link's networking ignores SIGPIPE too once it starts;
    // this covers the time before and does not depend on it.
    std::signal (SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            printHelp();
            return 0;
        }

        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("Ostra %s\n", OstraApplication::version);
            return 0;
        }

        if (std::strcmp (argv[i], "--headless") == 0)
        {
            OstraApplication::headless = true;
        }
        else if (std::strcmp (argv[i], "--play") == 0)
        {
            if (i + 1 >= argc)
            {
                std::fprintf (stderr, "ostra: --play needs a file\n");
                return 2;
            }

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));

            if (! file.existsAsFile())
            {
                std::fprintf (stderr, "ostra: cannot play %s: no such file\n", file.getFullPathName().toRawUTF8());
                return 2;
            }

            OstraApplication::fileToPlay = file.getFullPathName();
        }
        else
        {
            std::fprintf (stderr, "ostra: unknown option %s (try --help)\n", argv[i]);
            return 2;
        }
    }

    // Headless, the framework must not reach any X server: it would fall back
    // to display :0 without DISPLAY, and a server that goes away takes the
    // program with it. A display name that cannot parse makes every attempt
    // fail at once, locally.
    if (OstraApplication::headless)
        setenv ("DISPLAY", ":-1", 1);

    if (! OstraApplication::headless && ! displayAvailable())
    {
        std::fprintf (stderr, "ostra: no display found (is DISPLAY set?); use --headless to run without a window\n");
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
