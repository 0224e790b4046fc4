#pragma once

#include "BeaterComponent.h"
#include "CenterComponent.h"
#include "InteractionOverlay.h"

#include "BeatClock.h"
#include "BeatOutputStep.h"
#include "Clock.h"
#include "ValueExchange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

/** The main window's content and the program's frame-rate beat driver: every
    33 ms it reads the beat clock, the tracking state and the input level,
    animates the display, and then runs the beat output step.

    It works the same without a window (the headless program runs it so).

    Threads: [message thread] only. The level, beat clock and tracking state
    are written by other threads and read here once per frame without a lock.
*/
class MainComponent final : public juce::Component,
                            private juce::Timer,
                            public ValueExchange::Participant
{
public:
    struct Sources
    {
        const std::atomic<float>* level = nullptr; // the session's input level
        const BeatClock* beatClock = nullptr;
        std::function<int()> trackingState; // the tracker's 0, 1 or 2
        const ClockSource* clock = nullptr;
        MidiManager* midi = nullptr; // maps controls, lights them, runs the clock

        // The beats leave at their exact time on `clock` from a thread of their
        // own rather than at the next frame; off for tests that step frames.
        bool beatThread = false;
    };

    struct Commands
    {
        juce::ApplicationCommandManager* manager = nullptr;
        juce::CommandID tap = 0, resync = 0, showPreferences = 0;
        juce::CommandID doubleTempo = 0, halfTempo = 0; // the hover bar's tempo buttons, shown when set
    };

    static constexpr int framePeriodMillis = 33;

    /** Starts the frame timer and joins the value exchange when one exists. */
    MainComponent (Sources sources, Commands commands, ValueExchange* valueExchange);
    ~MainComponent() override;

    /** One frame at clock time now (seconds): the display, then the beat output step. */
    void frameUpdate (double now);

    /** Called at the end of every frame with its clock time; for measuring the frame rate. */
    std::function<void (double now)> onFrame;

    BeaterComponent& getBeater() noexcept { return beater; }
    CenterComponent& getCenter() noexcept { return center; }
    InteractionOverlay& getOverlay() noexcept { return overlay; }
    bool getSendBeatOverMidi() const noexcept { return beatOutputStep.getSendBeatOverMidi(); }
    int getLastBeatIndex() const noexcept { return beatOutputStep.getLastBeatIndex(); }
    BeatOutputStep& getBeatOutputStep() noexcept { return beatOutputStep; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::String name, juce::var value) override;

private:
    void timerCallback() override;
    void showPreferences();
    void quitOrHide();

    Sources sources;
    Commands commands;

    BeaterComponent beater;
    CenterComponent center;
    InteractionOverlay overlay;

    // Art-Net, the TAP light and the MIDI clock's tempo, once per frame after the display.
    BeatOutputStep beatOutputStep;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
