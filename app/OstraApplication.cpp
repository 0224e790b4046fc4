#include "OstraApplication.h"

#include <csignal>
#include <cstdio>

bool OstraApplication::headless = false;
juce::String OstraApplication::fileToPlay;

namespace
{
    // SIGTERM and SIGINT end the program like the quit button: the handler only
    // writes to a pipe, and the message thread posts the quit.
    int signalPipe[2] { -1, -1 };

    void onSignal (int)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
    }

    class SignalWatcher final : public juce::Thread
    {
    public:
        SignalWatcher() : juce::Thread ("OstraSignals") {}

        void run() override
        {
            char byte = 0;

            while (! threadShouldExit())
            {
                if (::read (signalPipe[0], &byte, 1) == 1 && ! threadShouldExit())
                {
                    juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
                    return;
                }
            }
        }
    };

    std::unique_ptr<SignalWatcher> signalWatcher;

    void watchSignals()
    {
        if (::pipe (signalPipe) != 0)
            return;

        signalWatcher = std::make_unique<SignalWatcher>();
        signalWatcher->startThread();

        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGTERM, &action, nullptr);
        ::sigaction (SIGINT, &action, nullptr);
    }

    void stopWatchingSignals()
    {
        if (signalWatcher == nullptr)
            return;

        signalWatcher->signalThreadShouldExit();
        onSignal (0);
        signalWatcher->stopThread (1000);
        signalWatcher.reset();
        ::close (signalPipe[0]);
        ::close (signalPipe[1]);
    }
}

// The session opens the settings file, the stored MIDI devices, the audio
// device and the OSC and Link sockets: it is built in initialise(), which the
// framework calls only after its single-instance check. A second launch
// therefore touches nothing the first one uses.
OstraApplication::OstraApplication() = default;

OstraApplication::~OstraApplication()
{
    session.reset();
    mainWindow.reset();
}

void OstraApplication::initialise (const juce::String&)
{
    // First: a SIGTERM while the devices open must end the program cleanly too.
    watchSignals();
    session = std::make_unique<VevudizavidImpl>();

    if (headless)
    {
        std::printf ("Ostra %s running headless; stop it with Ctrl+C or SIGTERM\n", version);
        std::fflush (stdout);
    }
    else
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), session->getMainComponent());

        // Keys reach the window itself when nothing inside it holds the focus,
        // as after the preferences window closes: they must still tap and resync.
        mainWindow->addKeyListener (session->getCommandManager().getKeyMappings());
    }

    if (fileToPlay.isNotEmpty())
        playFile (juce::File (fileToPlay));
}

void OstraApplication::playFile (const juce::File& file)
{
    auto& player = session->getFilePlayer();
    player.loadFile (file);

    if (! player.hasFile())
    {
        std::fprintf (stderr, "ostra: cannot play %s: not a WAV, AIFF or MP3 file it can read\n",
                      file.getFullPathName().toRawUTF8());
        setApplicationReturnValue (2);
        quit();
        return;
    }

    if (! headless)
        session->showWindow (nullptr, VevudizavidImpl::filePlayerWindowType);

    player.play();
}

void OstraApplication::shutdown()
{
    // Also called after a second launch found the first: nothing was built.
    if (session == nullptr)
        return;

    // Peers must stop seeing us before the window goes.
    session->setLinkEnabled (false);
    mainWindow.reset();
    stopWatchingSignals();
}

void OstraApplication::systemRequestedQuit()
{
    quit();
}
