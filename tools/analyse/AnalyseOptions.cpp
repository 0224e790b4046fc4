/*
 * Turns the analyser's command-line arguments into an AnalyseOptions value or a one-line error,
 * and supplies the help text. parseAnalyseOptions walks the arguments once, left to right. Flags
 * set booleans, value options consume the argument after them, and the first bare word becomes the
 * input path. Tap and resync lists go through parseTimes, which checks each comma-separated item
 * with parseTime and appends it to the one actions vector in command-line order. The first bad
 * argument ends parsing with a failure that carries no options at all.
 */
#include "AnalyseOptions.h"

#include <cmath>

namespace
{
    // The character filter refuses text such as "1s" or "abc" that getDoubleValue would otherwise
    // quietly read as a number. The result must also be finite and at least zero. For example, "
    // 2.5 " gives 2.5, while "-1" and "1e999" (infinite) fail. The same check is reused for the
    // BPM values of --tempo-range.
    bool parseTime (const juce::String& text, double& seconds)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.+-eE"))
            return false;

        seconds = trimmed.getDoubleValue();
        return std::isfinite (seconds) && seconds >= 0.0; // no time before the file's start
    }

    // Items are appended as they parse, so after a failure into may already hold the earlier
    // items; the caller then discards the whole options, so they are never used.
    bool parseTimes (const juce::String& list, TimedAction::Kind kind, std::vector<TimedAction>& into)
    {
        const auto items = juce::StringArray::fromTokens (list, ",", "");

        // An empty list, as in --tap "", is refused here rather than accepted as no times.
        if (items.isEmpty())
            return false;

        for (const auto& item : items)
        {
            double seconds = 0.0;

            if (! parseTime (item, seconds))
                return false;

            into.push_back ({ kind, seconds });
        }

        return true;
    }

    // An empty optional beside the message is how the caller tells a failure from a parse.
    ParsedOptions failure (const juce::String& message)
    {
        return { std::nullopt, message };
    }
}

juce::String analyseUsage()
{
    return "usage: ostra-analyse [options] FILE\n"
           "Runs Ostra's tempo and beat tracker over an audio file, faster than real time.\n"
           "\n"
           "  --tap T1,T2,...   tap tempo at these file times (seconds)\n"
           "  --resync T[,T..]  resync the bar at these file times (seconds)\n"
           "  --report FILE     write a CSV row per 100 ms tick: time_s,tempo_bpm,next_beat_s,tracking_state\n"
           "  --beats FILE      write every beat of the beat clock, one time per line\n"
           "  --auto-tempo      find tempo and beat without taps (the Auto Tempo mode)\n"
           "  --tempo-range MIN:MAX  the tempo range Auto Tempo searches (default 60:200)\n"
           "  --beats-per-bar N  beats in a bar, 4 (default) or 3: the bar-wise correction and RESYNC follow it\n"
           "  --json            print a JSON summary instead of one line per analysis cycle\n"
           "  --help            show this help\n"
           "  --version         show the version\n"
           "\n"
           "Reads WAV, AIFF, FLAC, Ogg Vorbis and MP3.\n";
}

// A later --report, --beats, --tempo-range or --beats-per-bar replaces an earlier one, but every
// --tap and --resync adds to the same actions list.
ParsedOptions parseAnalyseOptions (const juce::StringArray& arguments)
{
    AnalyseOptions options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];

        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
            continue;
        }

        if (arg == "--version")
        {
            options.showVersion = true;
            continue;
        }

        if (arg == "--auto-tempo")
        {
            options.engine.autoTempo = true;
            continue;
        }

        if (arg == "--tempo-range")
        {
            // This check comes before ++i, so an option given as the last argument fails instead
            // of reading past the end.
            if (i + 1 >= arguments.size())
                return failure (arg + " needs a value");

            const auto& value = arguments[++i];
            double minBpm = 0.0, maxBpm = 0.0;

            // The value splits at the first colon. With no colon, the left part is the whole text
            // and the right part is empty, so "120" fails on MAX. Both bounds must lie within the
            // tracker's Auto Tempo limits, and MAX must exceed MIN by at least minAutoSpan.
            if (! parseTime (value.upToFirstOccurrenceOf (":", false, false), minBpm)
                || ! parseTime (value.fromFirstOccurrenceOf (":", false, false), maxBpm)
                || ! (minBpm >= RealtimeTracker::minAutoBpm && maxBpm <= RealtimeTracker::maxAutoBpm
                      && minBpm + RealtimeTracker::minAutoSpan <= maxBpm))
                return failure (arg + " needs MIN:MAX in BPM, " + juce::String (RealtimeTracker::minAutoBpm, 0)
                                + " to " + juce::String (RealtimeTracker::maxAutoBpm, 0)
                                + " with MAX at least MIN + " + juce::String (RealtimeTracker::minAutoSpan, 0)
                                + ", not '" + value + "'");

            options.engine.minBpm = minBpm;
            options.engine.maxBpm = maxBpm;
            continue;
        }

        if (arg == "--beats-per-bar")
        {
            if (i + 1 >= arguments.size())
                return failure (arg + " needs a value");

            const auto& value = arguments[++i];

            // The comparison is exact, so "04" or "4.0" are refused and getIntValue below only
            // ever sees 3 or 4.
            if (value != "3" && value != "4")
                return failure (arg + " needs 3 or 4, not '" + value + "'");

            options.engine.beatsPerBar = value.getIntValue();
            continue;
        }

        if (arg == "--json")
        {
            options.json = true;
            continue;
        }

        if (arg == "--tap" || arg == "--resync" || arg == "--report" || arg == "--beats")
        {
            if (i + 1 >= arguments.size())
                return failure (arg + " needs a value");

            const auto& value = arguments[++i];

            // Report and beats paths are only stored here; whether they can be written is found
            // out when they are opened.
            if (arg == "--report")
                options.reportPath = value;
            else if (arg == "--beats")
                options.beatsPath = value;
            else if (! parseTimes (value, arg == "--tap" ? TimedAction::Kind::tap : TimedAction::Kind::resync,
                                   options.actions))
                return failure (arg + " needs times in seconds from the start of the file (0 or more), separated by commas, not '" + value + "'");

            continue;
        }

        // Any leftover argument starting with a dash is taken as an unknown option, so an input
        // file name cannot begin with "-".
        if (arg.startsWith ("-"))
            return failure ("unknown option " + arg + " (see --help)");

        if (options.inputPath.isNotEmpty())
            return failure ("only one audio file can be analysed at a time");

        options.inputPath = arg;
    }

    // Help and version need no input file. An invalid argument elsewhere on the line still fails,
    // even when --help is given.
    if (options.inputPath.isEmpty() && ! options.showHelp && ! options.showVersion)
        return failure ("no audio file given (see --help)");

    return { options, {} };
}
