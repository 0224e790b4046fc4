#pragma once

#include "OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The analyser's command line. */
struct AnalyseOptions
{
    juce::String inputPath;
    std::vector<TimedAction> actions; // taps and resyncs, in the order given
    juce::String reportPath;          // CSV, one row per tick
    juce::String beatsPath;           // one beat time per line
    AnalysisEngineOptions engine;
    bool json = false;
    bool showHelp = false;
    bool showVersion = false;
};

struct ParsedOptions
{
    std::optional<AnalyseOptions> options;
    juce::String error; // one line, set when options is empty
};

ParsedOptions parseAnalyseOptions (const juce::StringArray& arguments);

juce::String analyseUsage();
