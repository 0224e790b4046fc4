#pragma once

#include "OfflineAnalysis.h"
#include "ProgressBar.h"

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

/** Fixed-point text for times and tempos, independent of the locale. */
std::string formatFixed (double value, int decimals);

/** Writes what the analysis sees to the chosen outputs: the tick report (CSV),
    the beat list, one line per analysis cycle, and the progress bar. */
class AnalysisOutputs final : public OfflineAnalysis::Listener
{
public:
    AnalysisOutputs (std::ostream* cycleLines, ProgressBar& progress);

    /** Opens the files; returns a one-line error, or nothing on success. */
    std::optional<std::string> openReport (const std::string& path);
    std::optional<std::string> openBeats (const std::string& path);

    /** Flushes the files; returns a one-line error if a write failed. */
    std::optional<std::string> close();

    void beatListed (double time) override;
    void blockFed (std::int64_t framesFedSoFar) override;
    void ticked (double now, const BeatClockState& clock, int trackingState) override;
    void cycleRan (double now, const RealtimeTracker::CycleReport& report, const BeatClockState& clock) override;

    static constexpr const char* reportHeader = "time_s,tempo_bpm,next_beat_s,tracking_state";

private:
    std::ostream* cycleOut;
    ProgressBar& progressBar;
    std::ofstream report, beats;
    std::string reportPath, beatsPath;
};

/** The --json summary. */
struct AnalysisSummary
{
    std::string file;
    double sampleRate = 0.0;
    int channels = 0;
    OfflineAnalysis::Result result;
};

std::string toJson (const AnalysisSummary& summary);
