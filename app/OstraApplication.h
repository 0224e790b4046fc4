#pragma once

#include "MainWindow.h"
#include "VevudizavidImpl.h"

#include <OstraVersion.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program: one session and, unless headless, its main window.

    The session is built in initialise(), after the framework's check for an
    instance already running: a second launch exits with 0 and changes nothing.

    Headless, the session runs without any window: its main component's frame
    timer still drives Art-Net and the other beat outputs, and TAP and RESYNC
    come over OSC and MIDI.

    Threads: [message thread] only.
*/
class OstraApplication final : public juce::JUCEApplication
{
public:
    static constexpr const char* name = "Ostra";
    static constexpr const char* version = OstraVersion::text;

    /** Decided by the command line before the framework starts. */
    static bool headless;

    /** Set by --play: a file played into the tracker from the start. */
    static juce::String fileToPlay;

    OstraApplication();
    ~OstraApplication() override;

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return version; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}

private:
    void playFile (const juce::File& file);

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<VevudizavidImpl> session;
};
