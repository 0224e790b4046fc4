#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** Settings of one tempo tracker. Immutable once built; safe to read from any thread. */
class TempoTrackerSettings final
{
public:
    /** Builds from one tracker object of a band; throws std::runtime_error
        ("Invalid Tempo Tracker Settings") when it is not an object or lacks a member. */
    explicit TempoTrackerSettings (const juce::var& tracker);

    float buffer = 4.0f;    // analysis window, in beats of the current tempo
    float beat = 1.0f;      // centre of the periodicity search, in beats
    float range = 1.0f;     // width of the periodicity search, in beats
    float smoothing = 0.0f; // one-pole coefficient of the 440 Hz envelope smoother
};

/** Settings of one onset tracker. Immutable once built; safe to read from any thread. */
class OnsetTrackerSettings final
{
public:
    /** Throws std::runtime_error ("Invalid Onset Tracker Settings") when the value
        is not an object or lacks a member. */
    explicit OnsetTrackerSettings (const juce::var& tracker);

    double buffer = 4.0;      // analysis window, in beats; the only double here
    float slowRamp = 0.01f;   // slow envelope follower, per sample at 1760 Hz
    float fastRamp = 0.05f;   // fast envelope follower, per sample at 1760 Hz
    float rampOffset = 0.02f; // added to the slow envelope to form the onset threshold
};

/** Everything that tunes the tracking engine, built once at start-up from the
    document compiled into the program and shared, read-only, by every analyser. */
class TrackerSettings final
{
public:
    using Coefficients = std::array<float, 5>; // b0, b1, b2, a1, a2 (a0 = 1)

    /** Builds from a parsed settings document; throws std::runtime_error with
        "Invalid Engine Settings", "Invalid Tempo Tracker Settings" or
        "Invalid Onset Tracker Settings". */
    explicit TrackerSettings (const juce::var& document);

    /** The document built into the program, as text. */
    static juce::String builtInDocument();

    /** Parses the built-in document and builds the settings from it. */
    static std::shared_ptr<const TrackerSettings> createBuiltIn();

    Coefficients lowCoefficients {};
    Coefficients midCoefficients {};
    Coefficients highCoefficients {};
    std::shared_ptr<const TempoTrackerSettings> lowTempoTracker;
    std::shared_ptr<const TempoTrackerSettings> lowTempoTracker2;
    std::shared_ptr<const TempoTrackerSettings> midTempoTracker;
    std::shared_ptr<const TempoTrackerSettings> highTempoTracker;
    std::shared_ptr<const OnsetTrackerSettings> lowOnsetTracker;
    std::shared_ptr<const OnsetTrackerSettings> midOnsetTracker;
    std::shared_ptr<const OnsetTrackerSettings> highOnsetTracker;
    float tempoConfidenceThreshold = 0.11f;
    float beatConfidenceThreshold = 0.55f;
};
