#pragma once

#include "MainComponent.h"

#include "BeatClock.h"
#include "Clock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** A main component on its own, with a beat clock, a level and a tracking
    state the test sets, in simulated time. */
struct MainComponentRig
{
    MainComponentRig();

    ManualClock clock { 100.0 };
    BeatClock beatClock;
    std::atomic<float> level { 0.0f };
    std::atomic<int> trackingState { 0 };
    juce::ApplicationCommandManager commands;
    std::unique_ptr<MainComponent> main;

    /** Sets the clock so that now is the given number of beats after beat 0, then runs one frame. */
    void frameAt (double beatsSinceReference, double tempo = 120.0);
};

/** The colour of one pixel of a component rendered to an image. */
juce::Colour pixelOf (juce::Component&, int x, int y);
