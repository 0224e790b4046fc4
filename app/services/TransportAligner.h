#pragma once

#include "BeatClock.h"
#include "Clock.h"

#include <juce_events/juce_events.h>

/** Keeps an external transport (a shared session with its own tempo and
    phase) in step with the beat clock.

    It never sets the transport's beat directly. A slow loop compares the two
    phases and, for a little over a second, runs the transport slightly faster
    or slower to close the gap, then puts the exact tempo back. The transport
    may run at a power of two times the beat clock's tempo (tempoMultiplier),
    so a peer that doubles or halves the session tempo is followed by octave.
    On its first tick it goes the other way once: the beat clock takes the
    transport's tempo and beat (alignToTransport).

    Threads: everything here, the timer included, is [message thread]. tick()
    is the timer's work, callable directly so tests can drive the loop in
    simulated time.
*/
class TransportAligner : public juce::Timer
{
public:
    static constexpr int timerPeriodMs = 333;
    static constexpr double nudgeIntervalSeconds = 1.0; // a new nudge only after more than this
    static constexpr double maxCorrectionBpm = 10.0;
    static constexpr double referenceTempo = 120.0; // start-up adoption folds around this

    /** Starts the timer. Both references must outlive the aligner. */
    TransportAligner (BeatClock& beatClock, const ClockSource& localClock);
    ~TransportAligner() override;

    void timerCallback() override;

    /** Beats per bar, the beat clock's (4 unless the operator chose 3): the
        transport's bar is the clock's bar. */
    double quantum() const noexcept { return (double) beatClock->getBeatsPerBar(); }

    /** Transport phase now, within the bar: [0, quantum()). */
    virtual double transportPhase() = 0;
    /** Transport beat count now. */
    virtual double transportBeat() = 0;
    virtual double transportTempo() = 0;
    virtual void setTransportTempo (double bpm) = 0;
    /** The beat clock takes the transport's tempo and beat. */
    virtual void alignToTransport() {}

    /** One step of the alignment loop. */
    void tick();

    /** How far (ms) the local clock is read in the past when comparing phases. */
    void setLatencyCompensationMs (double ms) noexcept { latencyCompensationMs = ms; }
    double getLatencyCompensationMs() const noexcept { return latencyCompensationMs; }

    bool isInitialised() const noexcept { return initialised; }
    bool isNudging() const noexcept { return nudging; }
    float getTempoMultiplier() const noexcept { return tempoMultiplier; }
    double getLastNudgeTime() const noexcept { return lastNudgeTime; }

    /** The local clock's lead over the transport, in beats, in (-0.5, 0.5].
        Both are fractions of a beat in [0, 1). */
    static double phaseLead (double localFraction, double transportFraction) noexcept;

    /** The tempo change (BPM) that closes a lead of d beats in about one
        second at tempo T, clamped to +-maxCorrectionBpm. */
    static double correctionFor (double d, double tempo) noexcept;

    /** 2^round(log2(x)), halves away from zero. */
    static double nearestPowerOfTwo (double x) noexcept;

protected:
    /** Start-up adoption, given the transport's beat b and tempo now: the beat
        clock takes b (b <= 0 is moved on by whole bars) and the tempo folded by octaves
        into the range around referenceTempo (about 85 to 170 BPM). */
    void adoptTransport (double b, double transportBpm);

    /** A tempo change made by someone else: follow its octave and act on the next tick. */
    void transportTempoChangedElsewhere (double newTempo);

    BeatClock& getBeatClock() noexcept { return *beatClock; }
    double localNow() const noexcept { return localClock.nowSeconds(); }

private:
    void startNudge (double now);

    const ClockSource& localClock;

    double latencyCompensationMs = 0.0;
    BeatClock* beatClock;
    bool initialised = false;
    bool followMultiples = true;
    float tempoMultiplier = 1.0f;
    bool nudging = false;
    double lastNudgeTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE (TransportAligner)
};
