#pragma once

#include "BeatClock.h"
#include "RealtimeTracker.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <vector>

/** An operator correction at a file time: a TAP or a RESYNC. */
struct TimedAction
{
    enum class Kind
    {
        tap,
        resync
    };

    Kind kind = Kind::tap;
    double time = 0.0; // seconds from the start of the file
};

/** How the engine is set up for an offline run. */
struct AnalysisEngineOptions
{
    bool autoTempo = false;
    double minBpm = 60.0; // the tempo range Auto Tempo searches
    double maxBpm = 200.0;
    int beatsPerBar = 4; // 3 or 4
};

/** Runs the engine over a whole audio file in simulated time, as fast as the
    CPU allows, on a fixed schedule that makes every run reproducible:

    - the beat clock starts at {120, 0, 0}; the tracker is prepared once for
      blocks of blockSize frames at the file's rate;
    - before each block, the actions due before the block's end are applied in
      time order, each at its own time (an action exactly at the block's start
      belongs to that block);
    - then the whole beats that fall within the block are listed, with the
      clock as it is then;
    - then the block goes through the tracker's audio entry point;
    - then one tick runs for each tenth of a second completed by the block,
      at the time of the frames fed so far.

    Clock time is file time throughout: 0 is the first frame. */
class OfflineAnalysis final
{
public:
    static constexpr int blockSize = 512;

    /** Receives what happens, in order. [the analysing thread] */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void actionApplied (const TimedAction&, const BeatClockState&) {}
        virtual void beatListed (double) {}
        virtual void blockFed (std::int64_t /*framesFedSoFar*/) {}
        virtual void ticked (double /*now*/, const BeatClockState&, int /*trackingState*/) {}
        virtual void cycleRan (double /*now*/, const RealtimeTracker::CycleReport&, const BeatClockState&) {}
    };

    struct Result
    {
        bool decoded = true; // false when the reader failed part-way
        std::int64_t framesFed = 0;
        std::int64_t ticks = 0;
        int actionsIgnored = 0; // at or after the end of the file
        BeatClockState finalClock;
        std::optional<double> firstConfidentTime; // first cycle that reached tracking state 2
        double wallSeconds = 0.0;                 // time spent in the analysis loop
    };

    /** Analyses the reader's whole stream. Actions need not be sorted. */
    static Result run (juce::AudioFormatReader& reader, std::vector<TimedAction> actions, Listener& listener,
                       const AnalysisEngineOptions& engine = {});

    /** The whole beats of the clock whose times lie in [start, end), earliest first. */
    static std::vector<double> beatsWithin (const BeatClockState& clock, double start, double end);

    /** The time of the first whole beat strictly after t. */
    static double nextBeatAfter (const BeatClockState& clock, double t);
};
