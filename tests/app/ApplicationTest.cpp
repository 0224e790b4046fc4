// The whole program as a user meets it: a real window under Xvfb with a
// window manager, driven with xdotool, audio from a JACK dummy server, and
// the beat read back from its Art-Net packets. Screenshots go to
// OSTRA_SCREENSHOT_DIR (default: screenshots/ beside this test binary).
#include "AppProcess.h"
#include "PreferencesComponent.h"
#include "JackServer.h"
#include "PrivateNetwork.h"
#include "ReceivedDatagrams.h"
#include "TempHome.h"
#include "TestLinkPeer.h"
#include "TestMidiClient.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace
{
    const juce::File appBinary { OSTRA_APP_PATH };

    juce::File screenshotFolder()
    {
        if (const auto* dir = std::getenv ("OSTRA_SCREENSHOT_DIR"))
            return juce::File (dir);

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
    }

    /** Records the Art-Net channel-1 values the program broadcasts, with their arrival times. */
    class ArtNetListener final : private juce::Thread
    {
    public:
        ArtNetListener() : juce::Thread ("ArtNetListener")
        {
            socket.bindToPort (6454);
            startThread();
        }

        ~ArtNetListener() override
        {
            signalThreadShouldExit();
            socket.shutdown();
            stopThread (2000);
        }

        /** Arrival times (seconds, Time::getMillisecondCounterHiRes) of packets carrying 255. */
        std::vector<double> beatTimes() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return beats;
        }

        int packetCount() const { return packets.load(); }

    private:
        void run() override
        {
            juce::uint8 buffer[600];

            while (! threadShouldExit())
            {
                if (socket.waitUntilReady (true, 100) != 1)
                    continue;

                const auto n = socket.read (buffer, (int) sizeof (buffer), false);

                if (n >= 19 && std::memcmp (buffer, "Art-Net", 7) == 0)
                {
                    ++packets;

                    if (buffer[18] == 255)
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        beats.push_back (juce::Time::getMillisecondCounterHiRes() / 1000.0);
                    }
                }
            }
        }

        juce::DatagramSocket socket { false };
        mutable std::mutex mutex;
        std::vector<double> beats;
        std::atomic<int> packets { 0 };
    };

    juce::String xdotool (const juce::StringArray& args)
    {
        auto command = args;
        command.insert (0, "xdotool");
        return runCommand (command).trim();
    }

    // The visible windows xdotool finds with these search arguments. A window
    // that vanishes while xdotool looks at it (one the program shows for a
    // moment at start) makes it print an X error among the ids: then nothing
    // is returned, and the caller's wait tries again.
    juce::StringArray searchWindows (const juce::StringArray& args)
    {
        auto command = args;
        command.insert (0, "--onlyvisible");
        command.insert (0, "search");
        auto lines = juce::StringArray::fromLines (xdotool (command));
        lines.removeEmptyStrings();

        for (const auto& line : lines)
            if (! line.containsOnly ("0123456789"))
                return {};

        return lines;
    }

    struct Geometry
    {
        int x = 0, y = 0, w = 0, h = 0;
    };

    Geometry windowGeometry (const juce::String& window)
    {
        Geometry g;
        for (const auto& line : juce::StringArray::fromLines (xdotool ({ "getwindowgeometry", "--shell", window })))
        {
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            if (line.startsWith ("X="))
                g.x = value;
            if (line.startsWith ("Y="))
                g.y = value;
            if (line.startsWith ("WIDTH="))
                g.w = value;
            if (line.startsWith ("HEIGHT="))
                g.h = value;
        }
        return g;
    }

    /** Where the window's own content lies on screen, inside any frame of the window manager. */
    Geometry clientGeometry (const juce::String& window)
    {
        Geometry g;
        for (const auto& line : juce::StringArray::fromLines (runCommand ({ "xwininfo", "-id", window })))
        {
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            if (line.contains ("Absolute upper-left X:"))
                g.x = value;
            if (line.contains ("Absolute upper-left Y:"))
                g.y = value;
            if (line.trim().startsWith ("Width:"))
                g.w = value;
            if (line.trim().startsWith ("Height:"))
                g.h = value;
        }
        return g;
    }

    /** The program's window ids (waits up to `millis` for at least one). */
    juce::StringArray findWindows (int millis)
    {
        juce::StringArray ids;
        for (int waited = 0; waited <= millis; waited += 100)
        {
            ids = searchWindows ({ "--name", "^Ostra$" });
            if (! ids.isEmpty())
                break;
            juce::Thread::sleep (100);
        }
        return ids;
    }

    /** Presses a key at exact moments through the XTEST extension, from this
        process: an xdotool per key, or its own delay, adds a millisecond or so
        to every interval, and tap tempo sees every one of them. */
    class PreciseKeys final
    {
    public:
        PreciseKeys()
        {
            x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

            if (x11 == nullptr || xtst == nullptr)
                return;

            openDisplay = (OpenDisplay)::dlsym (x11, "XOpenDisplay");
            closeDisplay = (CloseDisplay)::dlsym (x11, "XCloseDisplay");
            flush = (Flush)::dlsym (x11, "XFlush");
            keysymToKeycode = (KeysymToKeycode)::dlsym (x11, "XKeysymToKeycode");
            stringToKeysym = (StringToKeysym)::dlsym (x11, "XStringToKeysym");
            fakeKey = (FakeKey)::dlsym (xtst, "XTestFakeKeyEvent");

            if (openDisplay != nullptr)
                display = openDisplay (nullptr);
        }

        ~PreciseKeys()
        {
            if (display != nullptr)
                closeDisplay (display);
            if (xtst != nullptr)
                ::dlclose (xtst);
            if (x11 != nullptr)
                ::dlclose (x11);
        }

        bool isOpen() const { return display != nullptr && fakeKey != nullptr; }

        /** Presses `key` `count` times, `intervalSeconds` apart. */
        void press (const char* key, int count, double intervalSeconds)
        {
            const auto code = keysymToKeycode (display, stringToKeysym (key));
            const auto start = juce::Time::getMillisecondCounterHiRes() + 50.0;

            for (int i = 0; i < count; ++i)
            {
                waitUntil (start + i * intervalSeconds * 1000.0);
                fakeKey (display, code, 1, 0);
                flush (display);
                juce::Thread::sleep (30);
                fakeKey (display, code, 0, 0);
                flush (display);
            }
        }

    private:
        static void waitUntil (double millis)
        {
            while (juce::Time::getMillisecondCounterHiRes() < millis - 3.0)
                juce::Thread::sleep (1);
            while (juce::Time::getMillisecondCounterHiRes() < millis)
            {
            }
        }

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        using Flush = int (*) (void*);
        using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
        using StringToKeysym = unsigned long (*) (const char*);
        using FakeKey = int (*) (void*, unsigned int, int, unsigned long);

        void* x11 = nullptr;
        void* xtst = nullptr;
        void* display = nullptr;
        OpenDisplay openDisplay = nullptr;
        CloseDisplay closeDisplay = nullptr;
        Flush flush = nullptr;
        KeysymToKeycode keysymToKeycode = nullptr;
        StringToKeysym stringToKeysym = nullptr;
        FakeKey fakeKey = nullptr;
    };

    /** The beat period over the last `count` beats: the slope of a straight
        line through their times. Beats go out on frames, and a late frame
        under load delays one of them by up to a few frames; an end point
        weighs little in the slope, where it would shift a mean of the
        intervals by all of its delay. */
    double beatPeriod (const std::vector<double>& beats, size_t count)
    {
        const auto first = beats.size() - count;
        const auto meanIndex = (double) (count - 1) / 2.0;
        auto meanTime = 0.0;

        for (auto i = first; i < beats.size(); ++i)
            meanTime += beats[i] / (double) count;

        auto num = 0.0, den = 0.0;

        for (size_t i = 0; i < count; ++i)
        {
            num += ((double) i - meanIndex) * (beats[first + i] - meanTime);
            den += ((double) i - meanIndex) * ((double) i - meanIndex);
        }

        return num / den;
    }

    // The preferences pages in side bar order, as the program has them.
    using PreferencesPage = PreferencesComponent::Page;

    void oscTap (const char* address = "/tap")
    {
        runCommand ({ "oscsend", "127.0.0.1", "3334", address, "i", "1" });
    }

    // Taps on a fixed grid: each send waits for its own start time, so the
    // time oscsend takes to start under load does not add to the spacing.
    void oscTaps (int count, int spacingMs)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < count; ++i)
        {
            const auto wait = start + i * spacingMs - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
            oscTap();
        }
        juce::Thread::sleep (spacingMs);
    }

    class ApplicationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
                GTEST_SKIP() << reason;

            if (const auto problem = PrivateNetwork::ensureArtNetAddress(); ! problem.empty())
                GTEST_FAIL() << problem;

            ASSERT_TRUE (jack.isRunning());
            shots = screenshotFolder();
            shots.createDirectory();
            logs = home.folder();
        }

        std::unique_ptr<VirtualScreen> startScreen (const juce::String& size = "640x480x24")
        {
            auto screen = std::make_unique<VirtualScreen> (logs, size);
            EXPECT_TRUE (screen->isRunning());
            return screen;
        }

        std::unique_ptr<AppProcess> launch (const juce::StringArray& args = {}, const juce::String& log = "ostra.log")
        {
            auto command = args;
            command.insert (0, appBinary.getFullPathName());
            return std::make_unique<AppProcess> (command, logs.getChildFile (log));
        }

        juce::Image screenshot (const juce::String& name)
        {
            const auto file = shots.getChildFile (name);
            file.deleteFile();
            runCommand ({ "import", "-window", "root", file.getFullPathName() });
            return juce::ImageFileFormat::loadFrom (file);
        }

        static bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
        {
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;
            return true;
        }

        TempHome home;
        JackServer jack;
        juce::File shots, logs;
    };
}

TEST_F (ApplicationTest, TapResyncHoverBarAndQuit)
{
    auto screen = startScreen();
    TestLinkPeer peer;
    ArtNetListener artNet;
    auto app = launch();

    const auto windows = findWindows (15000);
    ASSERT_EQ (windows.size(), 1) << app->output();
    const auto window = windows[0];
    auto g = windowGeometry (window);

    // The window's resizable border lies around the 200 by 200 main component.
    ASSERT_EQ (g.w, g.h);
    const auto border = (g.w - 200) / 2;
    ASSERT_GE (border, 0);
    ASSERT_LE (border, 8);
    g = { g.x + border, g.y + border, 200, 200 };

    // Regions of the 200 by 200 layout, on screen.
    const juce::Rectangle<int> label (g.x + 38, g.y + 38, 124, 68);
    const juce::Rectangle<int> bigButton (g.x + 38, g.y + 38 + 75, 124, 49);
    const juce::Rectangle<int> strip (g.x + 1, g.y + 1, 198, 35);

    juce::Thread::sleep (1000);
    const auto start = screenshot ("01-start-120.png");
    ASSERT_TRUE (start.isValid());

    // OSC taps 0.4 s apart: 150 beats per minute, different digits.
    oscTaps (5, 400);
    juce::Thread::sleep (300);
    const auto after150 = screenshot ("02-osc-taps-150.png");
    EXPECT_FALSE (sameRegion (start, after150, label)) << "the tempo display did not change";

    // Five spaces 0.5 s apart: back to exactly the 120.0 of the start.
    xdotool ({ "windowactivate", "--sync", window });
    // One decimal of tempo resolves 0.2 ms of tap timing, finer than the
    // delivery of X key events is steady, so a sequence may land on 119.9 or
    // 120.1; each new sequence of five (after a pause) starts afresh.
    auto shows120 = false;
    for (int attempt = 0; attempt < 3 && ! shows120; ++attempt)
    {
        PreciseKeys keys;
        ASSERT_TRUE (keys.isOpen());
        juce::Thread::sleep (2500);
        keys.press ("space", 5, 0.5);
        juce::Thread::sleep (300);
        shows120 = sameRegion (start, screenshot ("03-space-taps-120.png"), label);
    }
    EXPECT_TRUE (shows120) << "five spaces 0.5 s apart should show 120.0";

    // The beat outputs follow the taps: Art-Net beats 0.5 s apart. Beats go
    // out on frames, so single intervals carry a frame of jitter; their mean doesn't.
    juce::Thread::sleep (5600);
    {
        const auto beats = artNet.beatTimes();
        ASSERT_GE (beats.size(), 10u);
        EXPECT_NEAR (beatPeriod (beats, 10), 0.5, 0.01);
    }

    // Alt over the big button turns TAP into RESYNC, and back.
    xdotool ({ "mousemove", juce::String (bigButton.getCentreX()), juce::String (bigButton.getCentreY()) });
    juce::Thread::sleep (300);
    const auto tapShown = screenshot ("04-tap.png");
    xdotool ({ "keydown", "alt" });
    juce::Thread::sleep (400);
    const auto resyncShown = screenshot ("05-alt-resync.png");
    xdotool ({ "keyup", "alt" });
    juce::Thread::sleep (400);
    const auto tapAgain = screenshot ("06-tap-again.png");
    EXPECT_FALSE (sameRegion (tapShown, resyncShown, bigButton));
    EXPECT_TRUE (sameRegion (tapShown, tapAgain, bigButton));

    // Alt+Return at mid-beat moves the beat grid onto the moment of the press:
    // afterwards the beats fall a whole number of beats after it, not half a beat off.
    {
        const auto last = artNet.beatTimes().back();
        auto target = last + 0.25;
        while (target < juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.05)
            target += 0.5;
        juce::Thread::sleep ((int) ((target - juce::Time::getMillisecondCounterHiRes() / 1000.0) * 1000.0));
        const auto pressed = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        xdotool ({ "key", "alt+Return" });
        juce::Thread::sleep (1300);

        auto checked = 0;
        for (auto t : artNet.beatTimes())
        {
            if (t < pressed + 0.1)
                continue;

            const auto beatsAfter = (t - pressed) / 0.5;
            EXPECT_NEAR (beatsAfter, std::round (beatsAfter), 0.15) << "beat " << t - pressed << " s after the resync";
            ++checked;
        }

        EXPECT_GE (checked, 2);
    }

    // Resting in the top strip for 1.5 s shows the hover bar; leaving hides it.
    xdotool ({ "mousemove", juce::String (strip.getCentreX()), juce::String (strip.getCentreY()) });
    juce::Thread::sleep (800);
    const auto beforeBar = screenshot ("07-strip-waiting.png");
    juce::Thread::sleep (1400);
    const auto withBar = screenshot ("08-hover-bar.png");
    // On the beat frame's diagonal, which is dark panel colour whatever the flash does.
    const auto probe = juce::Point<int> (g.x + 20, g.y + 20);
    EXPECT_LT (beforeBar.getPixelAt (probe.x, probe.y).getBrightness(), 0.3f);
    EXPECT_GT (withBar.getPixelAt (probe.x, probe.y).getBrightness(), 0.5f);

    xdotool ({ "mousemove", juce::String (g.x + 100), juce::String (g.y + 180) });
    juce::Thread::sleep (500);
    const auto barGone = screenshot ("09-hover-bar-gone.png");
    EXPECT_LT (barGone.getPixelAt (probe.x, probe.y).getBrightness(), 0.3f);

    // The cross quits at once, leaving the Link session on its way out.
    EXPECT_EQ (peer.numPeers(), 1u);
    xdotool ({ "mousemove", juce::String (strip.getCentreX()), juce::String (strip.getCentreY()) });
    juce::Thread::sleep (2300);
    screenshot ("10-hover-bar-before-quit.png");
    xdotool ({ "mousemove", juce::String (g.x + 150), juce::String (strip.getCentreY()) });
    juce::Thread::sleep (200);
    xdotool ({ "click", "1" });

    EXPECT_EQ (app->waitForExit (5000), 0) << app->output();
    // A peer that left cleanly is gone at once; one that vanished would linger for seconds.
    for (int i = 0; i < 20 && peer.numPeers() > 0; ++i)
        juce::Thread::sleep (50);
    EXPECT_EQ (peer.numPeers(), 0u);
    EXPECT_TRUE (findWindows (0).isEmpty());
}

TEST_F (ApplicationTest, TopStripMovesTheWindowAndCornersKeepItSquare)
{
    auto screen = startScreen();
    auto app = launch();
    const auto windows = findWindows (15000);
    ASSERT_EQ (windows.size(), 1) << app->output();
    const auto window = windows[0];
    juce::Thread::sleep (500);
    const auto before = windowGeometry (window);

    // Press in the top strip and drag: the window follows like a title bar.
    const auto grabX = before.x + before.w / 2, grabY = before.y + 20;
    xdotool ({ "mousemove", juce::String (grabX), juce::String (grabY) });
    xdotool ({ "mousedown", "1" });
    for (int step = 1; step <= 10; ++step)
    {
        xdotool ({ "mousemove", juce::String (grabX + 6 * step), juce::String (grabY + 4 * step) });
        juce::Thread::sleep (30);
    }
    xdotool ({ "mouseup", "1" });
    juce::Thread::sleep (300);
    const auto moved = windowGeometry (window);
    EXPECT_EQ (moved.x - before.x, 60);
    EXPECT_EQ (moved.y - before.y, 40);
    EXPECT_EQ (moved.w, before.w);
    screenshot ("12-moved-by-top-strip.png");

    // Dragging the bottom-right corner keeps the window square, and never below 75 by 75.
    struct Case
    {
        int dx, dy;
    };
    const Case cases[] = { { 100, 30 }, { -20, 80 }, { -400, -400 } };

    for (const auto& c : cases)
    {
        const auto g = windowGeometry (window);
        const auto cornerX = g.x + g.w - 2, cornerY = g.y + g.h - 2;
        xdotool ({ "mousemove", juce::String (cornerX), juce::String (cornerY) });
        xdotool ({ "mousedown", "1" });
        for (int step = 1; step <= 10; ++step)
        {
            xdotool ({ "mousemove", juce::String (cornerX + c.dx * step / 10), juce::String (cornerY + c.dy * step / 10) });
            juce::Thread::sleep (30);
        }
        xdotool ({ "mouseup", "1" });
        juce::Thread::sleep (300);

        const auto resized = windowGeometry (window);
        EXPECT_EQ (resized.w, resized.h) << "dragged by " << c.dx << "," << c.dy;
        EXPECT_NE (resized.w, g.w) << "the corner drag should resize";
        EXPECT_GE (resized.w, 75);
    }

    screenshot ("13-smallest-window.png");
    app->terminate();
    EXPECT_EQ (app->waitForExit (5000), 0);
}

TEST_F (ApplicationTest, SecondLaunchExitsAndLeavesTheFirstRunning)
{
    auto screen = startScreen();
    auto first = launch();
    ASSERT_EQ (findWindows (15000).size(), 1) << first->output();

    auto second = launch ({}, "second.log");
    EXPECT_EQ (second->waitForExit (20000), 0) << second->output();
    juce::Thread::sleep (500);

    EXPECT_TRUE (first->isRunning());
    EXPECT_EQ (findWindows (0).size(), 1);
    screenshot ("11-after-second-launch.png");

    first->terminate();
    EXPECT_EQ (first->waitForExit (5000), 0) << first->output();
}

TEST_F (ApplicationTest, SecondHeadlessLaunchLeavesTheFirstsMidiClockAlone)
{
    // The first instance sends its MIDI clock to a follower; a second launch
    // must not open that device (it would send Start, then Stop as it quits).
    unsetenv ("DISPLAY");
    TestMidiClient follower;
    ASSERT_TRUE (follower.isOpen());
    home.writeSettings ("<PROPERTIES><VALUE name=\"MidiClock\" val=\"" + TestMidiClient::inPort() + "\"/></PROPERTIES>");

    const auto count = [&] (std::uint8_t status) {
        int n = 0;
        for (const auto& r : follower.received())
            n += r.bytes == std::vector<std::uint8_t> { status };
        return n;
    };

    auto first = launch ({ "--headless" });

    for (int i = 0; i < 150 && (count (0xfa) == 0 || count (0xf8) < 24); ++i)
        juce::Thread::sleep (100);

    ASSERT_EQ (count (0xfa), 1) << first->output();
    ASSERT_GE (count (0xf8), 24) << "the clock ticks";
    follower.clearReceived();
    const auto settingsBefore = home.settingsFile().loadFileAsString();

    auto second = launch ({ "--headless" }, "second.log");
    EXPECT_EQ (second->waitForExit (20000), 0) << second->output();
    EXPECT_FALSE (second->exitedBySignal());
    juce::Thread::sleep (1000);

    EXPECT_EQ (count (0xfa), 0) << "no Start from the second launch";
    EXPECT_EQ (count (0xfc), 0) << "no Stop from the second launch";
    EXPECT_GT (count (0xf8), 24) << "the first instance's clock runs on";
    EXPECT_TRUE (first->isRunning());
    EXPECT_EQ (home.settingsFile().loadFileAsString(), settingsBefore);

    first->terminate();
    EXPECT_EQ (first->waitForExit (5000), 0) << first->output();
}

TEST_F (ApplicationTest, HeadlessRunsOnWhenTheReaderOfItsOutputIsGone)
{
    // As under "ostra --headless | logger" after logger ended: its standard
    // output is a pipe nobody reads, and SIGPIPE is at its default (Python
    // ignores it for itself, so it is restored before the program replaces
    // it in the same process). Its first line fails at once; a tap writes
    // another.
    unsetenv ("DISPLAY");
    AppProcess app ({ "python3", "-c",
                      "import os, signal, sys\n"
                      "r, w = os.pipe()\n"
                      "os.close(r)\n"
                      "os.dup2(w, 1)\n"
                      "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
                      "os.execv(sys.argv[1], sys.argv[1:])\n",
                      appBinary.getFullPathName(), "--headless" },
                    logs.getChildFile ("closed-pipe.log"));

    // Its audio ports show that the session is up.
    for (int i = 0; i < 150 && app.isRunning() && ! jackPortExists ("Ostra:out_1"); ++i)
        juce::Thread::sleep (100);

    juce::Thread::sleep (500);
    ASSERT_TRUE (app.isRunning()) << (app.exitedBySignal() ? "killed by a signal" : "exited") << app.output();
    EXPECT_TRUE (jackPortExists ("Ostra:out_1"));

    oscTap();
    juce::Thread::sleep (500);
    EXPECT_TRUE (app.isRunning());

    app.terminate();
    EXPECT_EQ (app.waitForExit (5000), 0) << app.output();
    EXPECT_FALSE (app.exitedBySignal());
}

TEST_F (ApplicationTest, KeepOnTopFollowsTheStoredValue)
{
    auto screen = startScreen();

    struct Case
    {
        const char* stored;
        bool above;
    };
    const Case cases[] = { { nullptr, true }, { "0", false }, { "1", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "not stored");
        home.settingsFile().deleteFile();

        if (c.stored != nullptr)
            home.writeSettings (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                              "  <VALUE name=\"Keep On Top\" val=\"")
                                + c.stored + "\"/>\n</PROPERTIES>\n");

        auto app = launch();
        const auto windows = findWindows (15000);
        ASSERT_EQ (windows.size(), 1) << app->output();
        juce::Thread::sleep (300);

        const auto state = runCommand ({ "xprop", "-id", windows[0], "_NET_WM_STATE" });
        EXPECT_EQ (state.contains ("_NET_WM_STATE_ABOVE"), c.above) << state;

        app->terminate();
        EXPECT_EQ (app->waitForExit (5000), 0);
    }
}

TEST_F (ApplicationTest, HeadlessRunsTheBeatOutputsAndStopsOnSigterm)
{
    unsetenv ("DISPLAY");
    TestLinkPeer peer;
    ArtNetListener artNet;
    auto app = launch ({ "--headless" });

    juce::Thread::sleep (3000);
    ASSERT_TRUE (app->isRunning()) << app->output();
    EXPECT_EQ (peer.numPeers(), 1u);

    // At the start tempo the Art-Net beats come every 0.5 s...
    const auto packetsBefore = artNet.packetCount();
    juce::Thread::sleep (1000);
    EXPECT_GT (artNet.packetCount() - packetsBefore, 20) << "about 30 frames a second";

    // ...and OSC taps 0.4 s apart retune them to 150 beats per minute.
    oscTaps (5, 400);
    juce::Thread::sleep (4600); // ten seconds in all

    const auto beats = artNet.beatTimes();
    ASSERT_GE (beats.size(), 10u);
    EXPECT_NEAR (beatPeriod (beats, 10), 0.4, 0.01);
    EXPECT_TRUE (app->isRunning());

    app->terminate();
    EXPECT_EQ (app->waitForExit (5000), 0) << app->output();
    EXPECT_FALSE (app->exitedBySignal());
    for (int i = 0; i < 20 && peer.numPeers() > 0; ++i)
        juce::Thread::sleep (50);
    EXPECT_EQ (peer.numPeers(), 0u) << "left the Link session on SIGTERM";
}

TEST_F (ApplicationTest, HeadlessSendsSacnWithTheCidItMadeAndEndsTheStreamOnSigterm)
{
    unsetenv ("DISPLAY");

    // sACN chosen by hand in the file, unicast to this host; no CID yet.
    home.writeSettings ("<PROPERTIES><VALUE name=\"DMX Protocol\" val=\"sACN\"/>"
                        "<VALUE name=\"sACN Destination\" val=\"127.0.0.1\"/></PROPERTIES>");

    juce::DatagramSocket receiver;
    ASSERT_TRUE (receiver.bindToPort (5568, "127.0.0.1"));

    auto app = launch ({ "--headless" });
    juce::Thread::sleep (3000);
    ASSERT_TRUE (app->isRunning()) << app->output();
    app->terminate();
    EXPECT_EQ (app->waitForExit (5000), 0) << app->output();

    const auto packets = receiveDatagrams (receiver, 500);

    ASSERT_GT (packets.size(), 20u) << "about 30 frames a second";

    // The CID it made is in the file and in every packet.
    const auto stored = home.settingsFile().loadFileAsString().fromFirstOccurrenceOf ("name=\"sACN CID\" val=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    ASSERT_EQ (stored.length(), 36) << home.settingsFile().loadFileAsString();
    const juce::Uuid cid (stored);

    for (size_t i = 0; i < packets.size(); ++i)
    {
        const auto& p = packets[i];
        const auto last = i + 3 >= packets.size();
        ASSERT_EQ (p.size(), 638u) << "packet " << i;
        EXPECT_EQ (std::memcmp (p.data() + 22, cid.getRawData(), 16), 0) << "packet " << i;
        EXPECT_EQ (p[111], (juce::uint8) (i + 1)) << "sequence from the stream's start, packet " << i;
        EXPECT_EQ (p[112], last ? 0x40 : 0) << "Stream_Terminated only in the last three, packet " << i;
    }
}

TEST_F (ApplicationTest, PreferencesWindowShowsEveryPageAndKeepsTheAudioChoice)
{
    auto screen = startScreen ("1280x800x24");
    std::unique_ptr<AppProcess> app;
    juce::StringArray mainWindows;

    const auto start = [&] {
        app = launch();
        mainWindows = findWindows (15000);
        ASSERT_EQ (mainWindows.size(), 1) << app->output();

        // The main window stays on top: park it in a corner, clear of the preferences.
        xdotool ({ "windowmove", "--sync", mainWindows[0], "1070", "590" });
    };

    // Found as the program's other window, not by its title, so that a
    // missing title fails the check on the title below, not the search.
    const auto findPreferences = [&] (int millis) {
        for (int waited = 0; waited <= millis; waited += 100)
        {
            auto ids = searchWindows ({ "--pid", juce::String (app->processId()) });
            ids.removeString (mainWindows[0]);

            if (ids.size() == 1)
                return ids[0];

            juce::Thread::sleep (100);
        }
        return juce::String();
    };

    const auto openPreferences = [&] {
        xdotool ({ "windowactivate", "--sync", mainWindows[0] });
        xdotool ({ "key", "ctrl+i" });
        const auto window = findPreferences (5000);
        juce::Thread::sleep (500);
        return window;
    };

    const auto click = [] (int x, int y) {
        xdotool ({ "mousemove", juce::String (x), juce::String (y), "click", "1" });
        juce::Thread::sleep (400);
    };

    start();
    auto window = openPreferences();
    ASSERT_TRUE (window.isNotEmpty()) << "Ctrl+I opened no window";
    EXPECT_EQ (xdotool ({ "getwindowname", window }), juce::String ("Ostra Preferences"));

    auto g = clientGeometry (window);
    EXPECT_EQ (g.w, 800);
    EXPECT_EQ (g.h, 600);
    EXPECT_NEAR (g.x + g.w / 2, 640, 2) << "centred on the screen";

    const auto pageArea = [&] { return juce::Rectangle<int> (g.x + 230, g.y + 30, 540, 540); };
    const auto showPage = [&] (int index) { click (g.x + 100, g.y + 50 * index + 25); };
    const char* const names[] = { "quick-start", "general", "audio", "link", "art-net", "midi", "osc", "timing", "update" };
    static_assert (std::size (names) == PreferencesPage::numPages, "one name per page");
    juce::Array<juce::Image> pages;

    for (int i = 0; i < PreferencesPage::numPages; ++i)
    {
        showPage (i);
        pages.add (screenshot (juce::String ("20-preferences-") + juce::String (i) + "-" + names[i] + ".png"));
        ASSERT_TRUE (pages.getLast().isValid());

        for (int j = 0; j < i; ++j)
            EXPECT_FALSE (sameRegion (pages[j], pages[i], pageArea())) << names[j] << " and " << names[i] << " look the same";
    }

    // Closing hides the window; Ctrl+I brings it back, centred, on the same page.
    showPage (PreferencesPage::audio);
    xdotool ({ "windowactivate", "--sync", window });
    xdotool ({ "key", "alt+F4" });
    juce::Thread::sleep (500);
    // The window that had Alt pressed is gone before it is released: one more
    // Alt lets the main window see it up.
    xdotool ({ "key", "alt" });
    EXPECT_TRUE (findPreferences (0).isEmpty()) << "still open after closing";
    ASSERT_TRUE (app->isRunning()) << "closing the preferences quit the program";

    window = openPreferences();
    ASSERT_TRUE (window.isNotEmpty());
    g = clientGeometry (window);
    EXPECT_NEAR (g.x + g.w / 2, 640, 2);
    const auto reopened = screenshot ("21-reopened-on-audio.png");
    EXPECT_TRUE (sameRegion (pages[PreferencesPage::audio], reopened, pageArea().withHeight (27)))
        << "not the audio page after reopening";

    // The JACK device's channel row: "No input" on the right opens the left channel alone.
    const juce::Rectangle<int> channelRow (g.x + 230 + 200, g.y + 30 + 69, 340, 27);
    const juce::Point<int> rightList (channelRow.getX() + 194 + 72, channelRow.getCentreY());
    click (rightList.x, rightList.y); // its menu opens on the chosen capture_2
    xdotool ({ "key", "Down" });      // past the separator to "No input"
    xdotool ({ "key", "Return" });
    juce::Thread::sleep (1500);
    const auto chosen = screenshot ("22-audio-right-no-input.png");
    EXPECT_FALSE (sameRegion (reopened, chosen, channelRow)) << "the channel row did not change";

    app->terminate();
    ASSERT_EQ (app->waitForExit (5000), 0) << app->output();

    const auto stored = juce::parseXML (home.settingsFile());
    ASSERT_NE (stored, nullptr);
    const auto valueOf = [&] (const char* name) {
        for (auto* v : stored->getChildWithTagNameIterator ("VALUE"))
            if (v->getStringAttribute ("name") == name)
                return v;
        return (juce::XmlElement*) nullptr;
    };

    ASSERT_NE (valueOf ("L"), nullptr);
    ASSERT_NE (valueOf ("R"), nullptr);
    ASSERT_NE (valueOf ("AudioDeviceSettings"), nullptr);
    EXPECT_EQ (valueOf ("L")->getStringAttribute ("val"), "capture_1");
    EXPECT_EQ (valueOf ("R")->getStringAttribute ("val"), "No input");
    const auto* setup = valueOf ("AudioDeviceSettings")->getChildByName ("DEVICESETUP");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceInChans"), "1");

    // The next start opens the same channel and shows the same choice.
    start();
    window = openPreferences();
    ASSERT_TRUE (window.isNotEmpty());
    g = clientGeometry (window);
    showPage (PreferencesPage::audio);
    juce::Thread::sleep (500);
    const auto restarted = screenshot ("23-audio-after-restart.png");
    // The window may stand elsewhere after the restart: compare the row where it is now.
    const auto rowNow = channelRow.withPosition (g.x + 230 + 200, g.y + 30 + 69);
    EXPECT_TRUE (sameRegion (chosen.getClippedImage (channelRow), restarted.getClippedImage (rowNow),
                             channelRow.withZeroOrigin()))
        << "the stored channels are not shown after a restart";

    app->terminate();
    EXPECT_EQ (app->waitForExit (5000), 0) << app->output();
}

TEST_F (ApplicationTest, PlayTracksTheDemoLoopIntoTheBeatOutputs)
{
    auto screen = startScreen ("1280x800x24");
    ArtNetListener artNet;
    auto app = launch ({ "--play", OSTRA_DEMO_WAV });

    juce::StringArray players;
    for (int waited = 0; waited <= 15000 && players.isEmpty(); waited += 100)
    {
        players = searchWindows ({ "--name", "^Ostra Player$" });
        juce::Thread::sleep (100);
    }
    ASSERT_EQ (players.size(), 1) << app->output();

    // The demo loop runs at 124 beats per minute; started at 120, the beat
    // outputs must follow the file within its 30 seconds.
    juce::Thread::sleep (2000);
    screenshot ("30-player-playing-the-demo.png");
    juce::Thread::sleep (20000);
    screenshot ("31-tracking-the-demo.png");

    // A phase correction of the tracker may bring the beat round again a
    // frame or two after it was sent; those repeats are the same beat. Over
    // the last 15 seconds the beats then come 60/124 s apart, measured as
    // the slope through their times so that one late frame weighs little.
    std::vector<double> beats;
    for (auto t : artNet.beatTimes())
        if (beats.empty() || t - beats.back() > 0.25)
            beats.push_back (t);

    ASSERT_GE (beats.size(), 40u);
    EXPECT_NEAR (beatPeriod (beats, 32), 60.0 / 124.0, 0.006);

    app->terminate();
    EXPECT_EQ (app->waitForExit (5000), 0) << app->output();
}

TEST_F (ApplicationTest, CommandLineWithoutDisplay)
{
    unsetenv ("DISPLAY");

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        { { "--help" }, 0, "--headless" },
        { { "--version" }, 0, "Ostra 1.1.0" },
        { {}, 1, "no display" },
        { { "--bogus" }, 2, "unknown option" },
        { { "--play" }, 2, "needs a file" },
        { { "--play", "/nonexistent/x.wav" }, 2, "no such file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto app = launch (c.args, "cli.log");
        EXPECT_EQ (app->waitForExit (5000), c.exitCode);
        const auto out = app->output();
        EXPECT_TRUE (out.contains (c.says)) << out;
        EXPECT_FALSE (app->exitedBySignal());

        if (c.exitCode == 1)
        {
            EXPECT_EQ (juce::StringArray::fromLines (out.trim()).size(), 1) << out;
        }
    }
}
