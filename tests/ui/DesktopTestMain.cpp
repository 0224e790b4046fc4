// Runs the desktop tests on an Xvfb of their own, started before JUCE opens
// the display, so no test ever draws on the user's screen.
#include "AppProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Listing the tests (CTest's discovery at build time) needs no screen.
    std::unique_ptr<VirtualScreen> screen;
    const auto logs = juce::File::createTempFile ("ostra-desktop-tests");

    if (! GTEST_FLAG_GET (list_tests))
    {
        logs.createDirectory();
        screen = std::make_unique<VirtualScreen> (logs, "1280x800x24");

        if (! screen->isRunning())
        {
            std::fprintf (stderr, "Xvfb did not start\n");
            return 1;
        }
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    screen.reset();
    logs.deleteRecursively();
    return result;
}
