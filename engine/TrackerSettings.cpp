/*
 * Builds the immutable tracker settings from a parsed JSON document. Each band object supplies
 * filter coefficients and nested tempo and onset tracker objects. Every object's required members
 * are checked before any of them is read, and a missing member throws std::runtime_error with a
 * message that names the level that failed.
 */
#include "TrackerSettings.h"

#include <OstraEngineAssets.h>

#include <stdexcept>

namespace
{
    bool hasMembers (const juce::var& value, std::initializer_list<const char*> names)
    {
        // A missing key reads as a void var, which has no dynamic object, so it fails here in the
        // same way as a non-object does.
        auto* object = value.getDynamicObject();

        if (object == nullptr)
            return false;

        for (auto* name : names)
            if (! object->hasProperty (juce::Identifier (name)))
                return false;

        return true;
    }

    // A number as itself, true as 1, false as 0, a string as the number at its start.
    double toDouble (const juce::var& value)
    {
        return static_cast<double> (value);
    }

    float toFloat (const juce::var& value)
    {
        // The value is narrowed from double to float.
        return static_cast<float> (toDouble (value));
    }

    // A missing, non-list or short list reads its missing coefficients as 0,
    // rather than failing: the built-in document always has all five.
    TrackerSettings::Coefficients readCoefficients (const juce::var& band)
    {
        TrackerSettings::Coefficients result {};
        const auto& list = band["coefficients"];

        // Entries beyond the fifth are ignored.
        if (auto* array = list.getArray())
            for (int i = 0; i < (int) result.size() && i < array->size(); ++i)
                result[(size_t) i] = toFloat (array->getReference (i));

        return result;
    }
}

TempoTrackerSettings::TempoTrackerSettings (const juce::var& tracker)
{
    if (! hasMembers (tracker, { "buffer", "beat", "range", "smoothing" }))
        throw std::runtime_error ("Invalid Tempo Tracker Settings");

    buffer = toFloat (tracker["buffer"]);
    beat = toFloat (tracker["beat"]);
    range = toFloat (tracker["range"]);
    smoothing = toFloat (tracker["smoothing"]);
}

OnsetTrackerSettings::OnsetTrackerSettings (const juce::var& tracker)
{
    if (! hasMembers (tracker, { "buffer", "fastRamp", "slowRamp", "rampOffset" }))
        throw std::runtime_error ("Invalid Onset Tracker Settings");

    buffer = toDouble (tracker["buffer"]);
    fastRamp = toFloat (tracker["fastRamp"]);
    slowRamp = toFloat (tracker["slowRamp"]);
    rampOffset = toFloat (tracker["rampOffset"]);
}

TrackerSettings::TrackerSettings (const juce::var& document)
{
    // Only the top-level keys are checked here. A band lacking a tracker object throws from the
    // nested constructor instead, and missing coefficients never throw.
    if (! hasMembers (document, { "lowBand", "midBand", "highBand",
                                  "tempoConfidenceThreshold", "beatConfidenceThreshold" }))
        throw std::runtime_error ("Invalid Engine Settings");

    const auto& low = document["lowBand"];
    lowCoefficients = readCoefficients (low);
    lowTempoTracker = std::make_shared<const TempoTrackerSettings> (low["tempoTracker"]);
    lowTempoTracker2 = std::make_shared<const TempoTrackerSettings> (low["tempoTracker2"]);
    lowOnsetTracker = std::make_shared<const OnsetTrackerSettings> (low["onsetTracker"]);

    const auto& mid = document["midBand"];
    midCoefficients = readCoefficients (mid);
    midTempoTracker = std::make_shared<const TempoTrackerSettings> (mid["tempoTracker"]);
    midOnsetTracker = std::make_shared<const OnsetTrackerSettings> (mid["onsetTracker"]);

    const auto& high = document["highBand"];
    highCoefficients = readCoefficients (high);
    highTempoTracker = std::make_shared<const TempoTrackerSettings> (high["tempoTracker"]);
    highOnsetTracker = std::make_shared<const OnsetTrackerSettings> (high["onsetTracker"]);

    tempoConfidenceThreshold = toFloat (document["tempoConfidenceThreshold"]);
    beatConfidenceThreshold = toFloat (document["beatConfidenceThreshold"]);
}

juce::String TrackerSettings::builtInDocument()
{
    // The length is passed explicitly, so the embedded data needs no terminating zero.
    return juce::String::fromUTF8 (OstraEngineAssets::EngineSettings_json,
                                   OstraEngineAssets::EngineSettings_jsonSize);
}

std::shared_ptr<const TrackerSettings> TrackerSettings::createBuiltIn()
{
    // juce::JSON::parse gives a void var for text it cannot parse, which the constructor rejects
    // as "Invalid Engine Settings".
    return std::make_shared<const TrackerSettings> (juce::JSON::parse (builtInDocument()));
}
