/*
 * Implements the analysis listener that sends each event to whichever outputs were chosen: the
 * tick report CSV, the beat list file, per-cycle lines on a caller-supplied stream, and the
 * progress bar. The files are opened before the run, written by the callbacks only while open, and
 * then closed with close(), whose check of the stream state reports any failed write. formatFixed
 * gives every number a fixed count of decimals. toJson builds the --json summary from a finished
 * run's result.
 */
#include "AnalysisOutputs.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>

// The precision is passed through "%.*f", so formatFixed (1.23456, 3) gives "1.235".
std::string formatFixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

AnalysisOutputs::AnalysisOutputs (std::ostream* cycleLines, ProgressBar& progress)
    : cycleOut (cycleLines), progressBar (progress)
{
}

std::optional<std::string> AnalysisOutputs::openReport (const std::string& path)
{
    // An existing file at the path is truncated, not appended to.
    report.open (path, std::ios::out | std::ios::trunc);

    if (! report)
        return "cannot write the report to " + path;

    reportPath = path;
    // The header goes first so that each later ticked row lines up under its four columns.
    report << reportHeader << '\n';
    return std::nullopt;
}

std::optional<std::string> AnalysisOutputs::openBeats (const std::string& path)
{
    beats.open (path, std::ios::out | std::ios::trunc);

    if (! beats)
        return "cannot write the beats to " + path;

    beatsPath = path;
    return std::nullopt;
}

// The stream state is checked after close(), so a buffered write that only fails on the final
// flush is still caught. When both files fail, only the report's error is returned.
std::optional<std::string> AnalysisOutputs::close()
{
    std::optional<std::string> error;

    if (report.is_open())
    {
        report.close();

        if (! report)
            error = "writing the report to " + reportPath + " failed";
    }

    if (beats.is_open())
    {
        beats.close();

        if (! beats && ! error)
            error = "writing the beats to " + beatsPath + " failed";
    }

    return error;
}

void AnalysisOutputs::beatListed (double time)
{
    if (beats.is_open())
        beats << formatFixed (time, 6) << '\n';
}

void AnalysisOutputs::blockFed (std::int64_t framesFedSoFar)
{
    progressBar.update (framesFedSoFar);
}

void AnalysisOutputs::ticked (double now, const BeatClockState& clock, int trackingState)
{
    // The next_beat_s column is strictly after now, because nextBeatAfter skips a beat that falls
    // exactly on now.
    if (report.is_open())
        report << formatFixed (now, 6) << ',' << formatFixed (clock.tempo, 3) << ','
               << formatFixed (OfflineAnalysis::nextBeatAfter (clock, now), 6) << ',' << trackingState << '\n';
}

void AnalysisOutputs::cycleRan (double now, const RealtimeTracker::CycleReport& cycle, const BeatClockState& clock)
{
    // With --json the stream is null, so per-cycle lines stay out of the standard output that
    // carries the JSON.
    if (cycleOut == nullptr)
        return;

    auto& out = *cycleOut;
    out << "t=" << formatFixed (now, 3) << " tempo=" << formatFixed (clock.tempo, 3);

    if (cycle.ran)
        out << " phase=" << (cycle.phaseApplied ? "corrected" : "kept") << " state=" << cycle.trackingState;
    else
        out << " skipped";

    out << '\n';
}

std::string toJson (const AnalysisSummary& s)
{
    const auto& r = s.result;
    // Duration counts the frames actually fed, not the file's length. For example, 441000 frames
    // at 44100 Hz is 10 s, and with 0.5 s of wall time the factor is 20.0.
    const auto duration = s.sampleRate > 0.0 ? (double) r.framesFed / s.sampleRate : 0.0;
    // A very short file can finish within the clock's resolution.
    const auto factor = duration / std::max (r.wallSeconds, 1.0e-9);
    // JUCE's JSON writer quotes and escapes the path, so quotes or backslashes in it keep the
    // output valid.
    const auto quoted = juce::JSON::toString (juce::var (juce::String (s.file)));

    std::string json = "{\n";
    json += "  \"file\": " + quoted.toStdString() + ",\n";
    json += "  \"sample_rate\": " + formatFixed (s.sampleRate, 0) + ",\n";
    json += "  \"channels\": " + std::to_string (s.channels) + ",\n";
    json += "  \"duration_s\": " + formatFixed (duration, 6) + ",\n";
    json += "  \"ticks\": " + std::to_string (r.ticks) + ",\n";
    json += "  \"final_tempo_bpm\": " + formatFixed (r.finalClock.tempo, 3) + ",\n";
    // This is null when no cycle that ran ever reported tracking state 2.
    json += "  \"tracking_state_2_at_s\": "
            + (r.firstConfidentTime.has_value() ? formatFixed (*r.firstConfidentTime, 3) : std::string ("null")) + ",\n";
    json += "  \"realtime_factor\": " + formatFixed (factor, 1) + "\n";
    json += "}\n";
    return json;
}
