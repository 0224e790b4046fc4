#pragma once

#include "BandChannel.h"
#include "BeatClock.h"
#include "OnsetStrength.h"
#include "PulseAnalyser.h"

#include <array>

/** Finds the tempo and the beat without a tap and keeps the beat clock on them.

    Every tick it measures the music's pulse (PulseAnalyser) from the band rings
    and compares it with the clock:
    - seeds the clock, as five taps would, when a steady tempo lies more than 3 %
      from the clock's (beyond what the bar-wise tempo correction reaches);
    - puts the clock's beats on the music's beats when they sit clearly
      elsewhere for a second and the music's train collects clearly more
      onset strength than the clock's;
    - runs a phase-locked loop on the onsets next to the clock's latest beats,
      which pulls small phase errors in and follows ramps with the tempo;
    - rates the clock: state 2 only while the onsets it sees line up with the
      clock's beats (and not with the trains a quarter, half or three quarters
      of a beat away), three in four of its beats carry a clear kick, bass or
      snare onset, its latest two beats lie within 0.08 beat of their onsets,
      the tempo is the one it measures, and for 2 s no related level has
      explained the music nearly as well: not the level twice as fast (a
      half-time groove), nor the level half as fast or those at 3:2 and 4:3
      while the onsets also repeat clearly better at that level's bar than
      at the clock's (a one-drop read at double tempo, or a syncopated funk
      figure read at 4:3, where every beat of the reading carries an onset);
      and all of this for 2 s on end before state 2 shows (a wrong clock
      lines up by chance for a moment; a right one stays lined up);
    - when the latest beats start to miss after a lock, measures the tempo
      from a window that starts where the misses began (once it holds 2 s,
      until it reaches the usual 6 s or shows the tempo unchanged), so that
      a new tempo is seeded within a few seconds of a step, from the new
      tempo's audio alone; meanwhile the level nearest the tempo last locked
      is taken, and the state stays below 2.

    After a TAP it leaves the clock to the operator (and to the bar-wise
    tracker) until the music clearly changes: a steady tempo more than 6 % away
    for four seconds, or a song change after two seconds of silence.

    Threads: [timer thread] only; the tracker calls it under its analysis lock.
*/
class AutoTempoFollower final
{
public:
    AutoTempoFollower() = default;

    /** Forgets the music heard so far (the mode was switched on, or the device restarted). */
    void reset();

    /** The operator has just set the tempo. */
    void holdForOperator() noexcept;

    struct Outcome
    {
        int trackingState = 0;
        bool seeded = false;   // tempo and phase set from scratch: histories must go
        bool rephased = false; // beat phase moved: the beat histories must go
    };

    /** One tick. newestAudioTime is the clock time of the newest sample in the
        rings (now, moved by the input latency). */
    Outcome tick (const std::array<BandChannel, 3>& bands, double sampleRate, BeatClock& clock,
                  double newestAudioTime, double minBpm, double maxBpm);

    /** Whether the bar-wise tracker may set this tempo / move the phase by this
        many beats: only close to what the music shows, unless the operator rules. */
    bool allowsTempo (double bpm, double clockBpm) const noexcept;
    bool allowsPhaseCorrection (double beats) const noexcept;

    bool isHolding() const noexcept { return holding; }
    bool isSteady() const noexcept { return steady; }
    double getSteadyTempo() const noexcept { return steadyTempo; }
    const PulseAnalyser::Estimate& getLastEstimate() const noexcept { return last; }

    static constexpr int steadyTicks = 10; // 1 s of estimates within steadyTolerance
    static constexpr double steadyTolerance = 0.025;
    static constexpr double seedDistance = 0.03;
    static constexpr double followDistance = 0.012;
    static constexpr double operatorOverride = 0.06;
    static constexpr int overrideTicks = 40;
    static constexpr int silenceTicks = 20;
    static constexpr int phaseTicks = 10;
    static constexpr double clearBeatsForConfidence = 0.75;
    static constexpr double ambiguousLevel = 0.85; // a related level's score over the chosen one's
    static constexpr double rivalBarRepeat = 1.3;  // a rival's bar over the clock's, averaged: the rival's holds the pattern
    static constexpr double repeatSmoothing = 0.1; // share of each tick's value in the average (about 1 s)
    static constexpr int ambiguityHoldTicks = 20;
    static constexpr int confirmTicks = 20;         // of agreement before state 2 shows
    static constexpr double recentTolerance = 0.08; // beats of phase error on the latest beats
    static constexpr int quickAfterTicks = 5;       // ticks of missed beats before the quick window
    static constexpr int quickAfterLockTicks = 30;  // only this soon after state 2
    static constexpr double relockSeconds = 2.0;    // the shortest window measured after a change
    static constexpr int stillAlignedTicks = 10;    // lined-up ticks that end a run of misses
    // Half way, on a log scale, from a tempo to its 4:3 neighbour: ln (4/3) / 2.
    static constexpr double nearestLevelReach = 0.1438410362258904;
    static constexpr double rephaseGain = 1.2;     // the music's beat train over the clock's, to move the beats
    static constexpr double silenceLevel = 1.0e-4; // summed band level, about -80 dB
    static constexpr double loopPhaseGain = 0.33;  // share of the phase error taken per tick
    static constexpr double loopTempoGain = 0.1;   // tempo change per tick per beat of error

private:
    int stateFor (const PulseAnalyser::Alignment& a, bool agrees) const noexcept;

    OnsetStrength onsets;
    PulseAnalyser analyser;
    PulseAnalyser::Estimate last;
    std::array<double, steadyTicks> recentTempos {};
    int recentCount = 0;
    int recentWrite = 0;
    bool steady = false;
    double steadyTempo = 0.0;
    bool holding = false;
    int changedTicks = 0;
    int quietTicks = 0;
    int offPhaseTicks = 0;
    int misalignedTicks = 0;
    bool relocking = false; // measuring from changeTime on
    double changeTime = 0.0;
    double missesBeganAt = 0.0;
    double tempoBeforeChange = 0.0;
    double lockedTempo = 0.0; // the clock's tempo when last in state 2
    int alignedTicks = 0;
    bool missing = false; // within a run of misses
    int ambiguousTicksLeft = 0;
    std::array<double, PulseAnalyser::rivalRatios.size()> rivalBarRepeats {};
    int lockedTicksAgo = 1000;
    int ticksSinceSeed = 1000;
    int agreedTicks = 0;
};
