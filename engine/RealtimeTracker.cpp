/*
 * Drives the tracker's analysis either from a timer or from simulated time. Each tick reads the
 * beat clock once, takes any pending clear requests, pushes four tempo and three onset estimates
 * into their histories, may step the Auto Tempo follower, and feeds the bar position to a phase
 * trigger. When the trigger fires, analysisCycle turns the histories into tempo and beat
 * estimates, and applyTempo and applyBeat may then correct the clock. Other threads only set
 * atomic flags and values, so the histories are touched on the timer thread alone, under
 * analysisLock.
 */
#include "RealtimeTracker.h"

#include <cmath>

RealtimeTracker::RealtimeTracker (BeatClock& clock, std::shared_ptr<const TrackerSettings> s,
                                  const ClockSource& time, TimerMode mode)
    : TrackerBase (std::move (s)),
      beatClock (clock),
      clockSource (time)
{
    // The trigger is created before the timer can start, because every tick dereferences it.
    analysisTrigger = std::make_unique<PhaseTrigger> ([this] { analysisCycle(); });
    follower = std::make_unique<AutoTempoFollower>();

    if (mode == TimerMode::automatic)
        startTimer (tickPeriodMs);
}

RealtimeTracker::~RealtimeTracker()
{
    stopTimer(); // waits for a callback in progress
    // The timer is stopped first, so no tick can be using the trigger when it is destroyed.
    analysisTrigger.reset();
}

void RealtimeTracker::hiResTimerCallback()
{
    tick (clockSource.nowSeconds());
}

void RealtimeTracker::clearTempoHistories() noexcept
{
    // This only raises a flag, because the histories belong to the timer thread; takeClearRequests
    // does the clearing there.
    clearTempoRequested.store (true, std::memory_order_release);
}

void RealtimeTracker::clearBeatHistories() noexcept
{
    clearBeatRequested.store (true, std::memory_order_release);
}

void RealtimeTracker::restartBeatTracking() noexcept
{
    clearBeatHistories();
    // The next analysis cycle is skipped, so the first cycle after a restart makes no corrections
    // from the freshly cleared beat histories.
    skipNextCycle.store (true, std::memory_order_release);
}

void RealtimeTracker::setAutoTempoRange (double minBpm, double maxBpm) noexcept
{
    // The negated form also rejects NaN.
    if (! (minBpm >= minAutoBpm && maxBpm <= maxAutoBpm && minBpm + minAutoSpan <= maxBpm))
        return;

    // Example: (60, 75) is rejected because 60 + 20 > 75, while (60, 80) is stored.
    autoMinBpm.store (minBpm);
    autoMaxBpm.store (maxBpm);
}

void RealtimeTracker::takeClearRequests()
{
    // exchange reads and resets the flag in one step, so a request raised before it is taken now,
    // and a later one is taken next time.
    if (clearTempoRequested.exchange (false, std::memory_order_acq_rel))
        clearTempoHistoriesNow();

    if (clearBeatRequested.exchange (false, std::memory_order_acq_rel))
        clearBeatHistoriesNow();
}

void RealtimeTracker::tick (double now)
{
    const std::lock_guard<std::mutex> lock (analysisLock);

    const auto clock = beatClock.read();
    const auto barPosition = clock.barPositionAt (now, beatClock.getBeatsPerBar());
    const auto tempo = clock.tempo;

    takeClearRequests();

    // With a sample rate of zero no analyser runs, but Auto Tempo bookkeeping and the bar trigger
    // still do.
    if (sampleRate != 0.0)
    {
        auto& lowBand = bands[low];

        // The low band feeds two tempo trackers, so the four tempo histories come from three
        // bands.
        tempoHistories[lowTempo].push (tempoTrackers[lowTempo]->analyse (lowBand, sampleRate, tempo));
        tempoHistories[dlowTempo].push (tempoTrackers[dlowTempo]->analyse (lowBand, sampleRate, tempo));
        tempoHistories[midTempo].push (tempoTrackers[midTempo]->analyse (bands[mid], sampleRate, tempo));
        tempoHistories[highTempo].push (tempoTrackers[highTempo]->analyse (bands[high], sampleRate, tempo));

        // Example: a compensation of 256 samples and an input latency of 512 give an offset of
        // -256 samples.
        const auto latencyOffset = driverErrorCompensation.load() - inputLatency.load();
        beatHistories[low].push (onsetTrackers[low]->analyse (lowBand, sampleRate, tempo, barPosition, latencyOffset, 1.0f));
        beatHistories[mid].push (onsetTrackers[mid]->analyse (bands[mid], sampleRate, tempo, barPosition, latencyOffset, 1.0f));
        beatHistories[high].push (onsetTrackers[high]->analyse (bands[high], sampleRate, tempo, barPosition, latencyOffset, 0.5f));
    }

    // Dropping autoTempoRunning while Auto Tempo is off makes the next switch-on reset the
    // follower in autoTempoTick.
    if (autoTempo.load (std::memory_order_acquire))
        autoTempoTick (now);
    else
        autoTempoRunning = false;

    // The trigger gets the bar position read at the top of the tick, before any change the
    // follower made to the clock in this tick.
    analysisTrigger->update (barPosition);
}

void RealtimeTracker::autoTempoTick (double now)
{
    // On the first tick with Auto Tempo on, the follower starts fresh and any operator tempo noted
    // earlier is dropped.
    if (! autoTempoRunning)
    {
        follower->reset();
        operatorTempoRequested.store (false);
        autoTempoRunning = true;
    }

    if (operatorTempoRequested.exchange (false, std::memory_order_acq_rel))
        follower->holdForOperator();

    // Without a sample rate the operator hold is still recorded, but the follower does not tick
    // and trackingState is left as it was.
    if (sampleRate == 0.0)
        return;

    // The newest audio in the rings left the source this long before now.
    const auto latencySeconds = (double) (driverErrorCompensation.load() - inputLatency.load()) / sampleRate;
    // Example: a compensation of 0 and a latency of 480 samples at 48000 Hz give -0.01 s, so the
    // follower is asked about a moment 10 ms before now.
    const auto outcome = follower->tick (bands, sampleRate, beatClock, now + latencySeconds,
                                         autoMinBpm.load(), autoMaxBpm.load());

    // A seed is a tap's work: what the histories hold describes another tempo.
    if (outcome.seeded)
        clearTempoHistoriesNow();

    // Rephasing moves the beat, so the beat histories are emptied too; this runs on the timer
    // thread, so the clear is immediate rather than a request.
    if (outcome.seeded || outcome.rephased)
        clearBeatHistoriesNow();

    trackingState.store (outcome.trackingState, std::memory_order_release);
}

// Examples: t = 0.5 and b = 0.6 give 2; t = 0.4 and b = 0.4 give 1; t = 0.3 gives 0 whatever b is.
int RealtimeTracker::trackingStateFor (double t, double b) noexcept
{
    // A comparison with NaN is false, so NaN scores give 0.
    if (t > 0.33 && b > 0.33)
        return (t + b >= 1.0) ? 2 : 1;

    return 0;
}

void RealtimeTracker::analysisCycle()
{
    CycleReport report;

    // A skipped cycle still calls onCycle, with ran left false, so every trigger yields a report.
    if (skipNextCycle.exchange (false, std::memory_order_acq_rel))
    {
        report.time = clockSource.nowSeconds();

        if (onCycle)
            onCycle (report);

        return;
    }

    takeClearRequests();

    const auto now = clockSource.nowSeconds();
    // T is not const because applyTempo may replace it with the long-term estimate, and the report
    // records the replacement.
    auto T = estimateTempo (beatClock.getTempo()).estimate;
    const auto B = estimateBeat().estimate;

    const auto t = applyTempo (T, now, report.tempoApplied);
    const auto b = applyBeat (B, now, report.phaseApplied);

    const auto state = trackingStateFor (t, b);

    // In Auto Tempo the follower rates the clock every tick instead.
    if (! autoTempoRunning)
        trackingState.store (state, std::memory_order_release);

    if (onCycle)
    {
        report.ran = true;
        report.time = now;
        report.tempo = T;
        report.beat = B;
        report.tempoScore = t;
        report.beatScore = b;
        report.trackingState = state;
        onCycle (report);
    }
}

// A confident estimate within 10 BPM of the clock is applied and remembered. Otherwise the
// long-term history may supply one, which lets the clock follow a larger jump once enough
// confident estimates agree. The score returned is the confidence over twice the threshold, so an
// estimate exactly at the threshold scores 0.5; it is returned even when nothing was applied.
double RealtimeTracker::applyTempo (TempoEstimate& T, double now, bool& applied)
{
    const auto threshold = (double) settings->tempoConfidenceThreshold;
    bool apply = false;

    if (T.confidence > threshold && std::abs (T.tempo - beatClock.getTempo()) < 10.0)
    {
        longTermTempoHistory.push (T);
        apply = true;
    }
    else
    {
        T = longTermTempoHistory.analyse (threshold);
        apply = T.confidence > threshold;
    }

    if (apply && autoTempoRunning && ! follower->allowsTempo (T.tempo, beatClock.getTempo()))
        apply = false;

    if (apply)
    {
        // Hundredths of a beat per minute, halves away from zero.
        const auto rounded = std::round (T.tempo * 100.0) / 100.0;
        // applied is true only for a tempo that BeatClockState accepts; for example, 120.456 is
        // set as 120.46.
        applied = BeatClockState::isValidTempo (rounded);
        beatClock.setTempo (rounded, now);
    }

    return T.confidence / (double) (2.0f * settings->tempoConfidenceThreshold);
}

double RealtimeTracker::applyBeat (const PhaseEstimate& B, double now, bool& applied)
{
    const auto threshold = (double) settings->beatConfidenceThreshold;

    // A phase of exactly zero means the beat already lines up, so the clock is left untouched.
    if (std::abs (B.phase) > 0.0 && B.confidence > threshold
        && (! autoTempoRunning || follower->allowsPhaseCorrection (B.phase)))
    {
        beatClock.modify ([&] (BeatClockState& s) {
            // Example: beatsAt(now) = 10.25 and a phase of 0.25 give an offset of 10.0, referenced
            // to now.
            s.beatOffset = s.beatsAt (now) - B.phase;
            s.referenceTime = now;
        });

        // The beat histories measured phase against the old offset, so they are emptied once it
        // changes.
        clearBeatHistoriesNow();
        applied = true;
    }

    return B.confidence / (double) (2.0f * settings->beatConfidenceThreshold);
}
