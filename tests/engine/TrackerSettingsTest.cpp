/*
 * Tests reading tracker settings from JSON: helpers parse text with juce::JSON, patch the built-in
 * document by substring replacement, and turn a construction into either the runtime_error's
 * message or "built". The tests pin the built-in numbers, the failure message for each level of
 * the document, and how loosely values are read: strings and booleans convert as variants, and
 * short or non-list coefficient arrays leave zeros.
 */
#include "TrackerSettings.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    juce::var parse (const juce::String& text) { return juce::JSON::parse (text); }

    // The built-in document with one substring replaced.
    juce::var builtInWith (const char* from, const char* to)
    {
        // A replacement only happens if the substring is present, so a missing one is reported
        // here instead of the unchanged document letting the test pass for the wrong reason.
        const auto text = TrackerSettings::builtInDocument();
        EXPECT_TRUE (text.contains (from)) << from;
        return parse (text.replace (from, to));
    }

    std::string failureOf (const juce::var& document)
    {
        try
        {
            TrackerSettings settings (document);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }

        // Marks a document the constructor accepted, so a case can expect success as well as a
        // message.
        return "built";
    }
}

TEST (TrackerSettings, BuiltInDocumentYieldsTheTabledValues)
{
    const auto text = TrackerSettings::builtInDocument();
    // Pins the exact built-in text: a single line whose last object ends with a trailing comma
    // before its closing brace.
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\"smoothing\": 0.06,}")) << "the trailing comma is part of the document";

    const auto s = TrackerSettings::createBuiltIn();

    // Each filter has five coefficients, compared exactly as floats, so every literal must equal
    // the float the document's number converts to.
    const TrackerSettings::Coefficients low { 0.00013f, 0.000259f, 0.00013f, -1.993799f, 0.994318f };
    const TrackerSettings::Coefficients mid { 0.027342f, 0.0f, -0.027342f, -1.866871f, 0.945315f };
    const TrackerSettings::Coefficients high { 0.487449f, -0.974897f, 0.487449f, -0.57454f, 0.375254f };
    EXPECT_EQ (s->lowCoefficients, low);
    EXPECT_EQ (s->midCoefficients, mid);
    EXPECT_EQ (s->highCoefficients, high);

    struct Row
    {
        const TempoTrackerSettings* t;
        float buffer, beat, range, smoothing;
    };
    // The low band has a second tempo tracker with twice the buffer and beat of its first.
    const Row tempoRows[] = { { s->lowTempoTracker.get(), 8, 4, 1.2f, 0.06f },
                              { s->lowTempoTracker2.get(), 16, 8, 1.2f, 0.06f },
                              { s->midTempoTracker.get(), 8, 4, 1.6f, 0.03f },
                              { s->highTempoTracker.get(), 4, 2, 0.75f, 0.1f } };

    for (const auto& r : tempoRows)
    {
        EXPECT_EQ (r.t->buffer, r.buffer);
        EXPECT_EQ (r.t->beat, r.beat);
        EXPECT_EQ (r.t->range, r.range);
        EXPECT_EQ (r.t->smoothing, r.smoothing);
    }

    struct OnsetRow
    {
        const OnsetTrackerSettings* o;
        double buffer;
        float fast, slow, offset;
    };
    // The high band's onset buffer is half that of the other two bands.
    const OnsetRow onsetRows[] = { { s->lowOnsetTracker.get(), 4.0, 0.026f, 0.01f, 0.04f },
                                   { s->midOnsetTracker.get(), 4.0, 0.084f, 0.018f, 0.057f },
                                   { s->highOnsetTracker.get(), 2.0, 0.032f, 0.01f, 0.045f } };

    for (const auto& r : onsetRows)
    {
        EXPECT_EQ (r.o->buffer, r.buffer);
        EXPECT_EQ (r.o->fastRamp, r.fast);
        EXPECT_EQ (r.o->slowRamp, r.slow);
        EXPECT_EQ (r.o->rampOffset, r.offset);
    }

    EXPECT_EQ (s->tempoConfidenceThreshold, 0.3f);
    EXPECT_EQ (s->beatConfidenceThreshold, 0.8f);
}

TEST (TrackerSettings, FailuresCarryTheirMessage)
{
    struct Case
    {
        const char* what;
        juce::var document;
        const char* expected;
    };

    // The message names the level that failed: top-level problems give the engine message, a
    // missing or non-object field inside a band gives that tracker's message, and an extra key in
    // a band is ignored.
    const Case cases[] = {
        { "not JSON", parse ("{ this is not json"), "Invalid Engine Settings" },
        { "not an object", parse ("[1, 2, 3]"), "Invalid Engine Settings" },
        { "no beat threshold, checked before any band",
          parse ("{\"lowBand\": 1, \"midBand\": 2, \"highBand\": 3, \"tempoConfidenceThreshold\": 0.3}"),
          "Invalid Engine Settings" },
        { "lowBand without tempoTracker2", builtInWith ("\"tempoTracker2\"", "\"unused\""), "Invalid Tempo Tracker Settings" },
        { "onset tracker without rampOffset", builtInWith ("\"rampOffset\": 0.04", "\"other\": 0.04"), "Invalid Onset Tracker Settings" },
        { "onset tracker that is a number",
          builtInWith ("\"onsetTracker\": {\"buffer\": 4, \"fastRamp\": 0.084, \"slowRamp\": 0.018, \"rampOffset\": 0.057}",
                       "\"onsetTracker\": 7"),
          "Invalid Onset Tracker Settings" },
        { "midBand with an extra tempoTracker2",
          builtInWith ("\"midBand\": {", "\"midBand\": {\"tempoTracker2\": {\"buffer\": 1, \"beat\": 1, \"range\": 1, \"smoothing\": 1}, "),
          "built" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (failureOf (c.document), c.expected) << c.what;
}

TEST (TrackerSettings, NumbersConvertAsVariants)
{
    // "8" reads as 8 and true as 1, the way juce::var converts them to numbers.
    const auto s = TrackerSettings (builtInWith ("\"buffer\": 8, \"beat\": 4, \"range\": 1.6", "\"buffer\": \"8\", \"beat\": true, \"range\": 1.6"));
    EXPECT_EQ (s.midTempoTracker->buffer, 8.0f);
    EXPECT_EQ (s.midTempoTracker->beat, 1.0f);
}

TEST (TrackerSettings, MissingOrShortCoefficientListsReadAsZero)
{
    // A two-element list fills the first two coefficients and leaves the other three at zero.
    const auto s = TrackerSettings (builtInWith ("[0.027342, 0, -0.027342, -1.866871, 0.945315]", "[0.5, 0.25]"));
    const TrackerSettings::Coefficients expected { 0.5f, 0.25f, 0.0f, 0.0f, 0.0f };
    EXPECT_EQ (s.midCoefficients, expected);

    // A number where the list belongs yields all-zero coefficients rather than an error.
    const auto t = TrackerSettings (builtInWith ("\"coefficients\": [0.487449, -0.974897, 0.487449, -0.57454, 0.375254]", "\"coefficients\": 3"));
    EXPECT_EQ (t.highCoefficients, TrackerSettings::Coefficients {});
}
