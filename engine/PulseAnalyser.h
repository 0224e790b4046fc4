#pragma once

#include "OnsetStrength.h"

#include <array>
#include <vector>

/** The beat of the music as the onset-strength signal shows it, found without
    any help from the beat clock: the tempo at the quarter-note level and the
    time of the latest beat.

    Tempo: the autocorrelation of the last 6 s of onset strength (the top
    band counted a quarter: hats in steady eighths repeat at every multiple of
    an eighth and would hide the beat's accents), read through
    a comb of four multiples of each candidate period (a period whose multiples
    also repeat wins over its half or its third), weighted by a log-normal
    preference around 120 BPM, one octave wide. This is the comb filterbank of
    Davies and Plumbley (2007) with the tempo prior of Ellis (2007).

    Metrical level: the comb's pick and the levels related to it by 3:2, 4:3
    and 2:1 compete on each band's own autocorrelation at the beat and at the
    groups the bar makes of it (2 and 4 beats, or 3 and 6 with bars of three),
    under the same preference. Then the level twice as fast wins when the
    snare falls between the beats the kick and the bass mark, or when nearly
    all of its beats carry a clear kick, bass or snare onset. The level chosen
    at the last analysis keeps its place against near-ties. The related levels'
    scores against the chosen one's, and how much better the onsets repeat at
    each one's bar than at the chosen level's, tell how ambiguous the choice is.

    Phase: for that period, the offset whose train of eight beats collects
    the most onset strength. The bass band counts
    three times and the top band a quarter, because the kick and the bass mark the beat
    far more often than hats and shakers, which mark the off-beat as often.

    Threads: [timer thread] only. Working storage is sized at construction.
*/
class PulseAnalyser final
{
public:
    PulseAnalyser();

    struct Estimate
    {
        bool valid = false;
        double tempoBpm = 0.0;
        double periodicity = 0.0;      // comb peak over the mean of the comb, 1 = flat
        double secondsSinceBeat = 0.0; // from the newest audio to the latest beat
        double phaseContrast = 0.0;    // beat train over its own off-beat train
        double fasterRival = 0.0;      // the level twice as fast, scored against the chosen one
        // The slower and the related levels (periods of rivalRatios times the
        // chosen one's): each one's score against the chosen one's, and how
        // much better the onsets repeat at its bar than at the chosen level's
        // bar (0 when its bar lies beyond the window).
        std::array<double, 5> rivalScores {};
        std::array<double, 5> rivalBarRepeats {};
    };

    /** Forgets the metrical level chosen so far. */
    void reset() noexcept;

    /** Analyses the last `seconds` (at most 6) and needs that many frames, or
        3 s when more are asked for. minBpm and maxBpm bound the search;
        with preferredBpm above 0, of the chosen level and those related to
        it by 2:1, 3:2 and 4:3, the one nearest that tempo is taken (a short
        window holds too few bars to tell them apart);
        beatsPerBar (3 or 4) tells how beats group into bars. */
    Estimate analyse (const OnsetStrength& onsets, double minBpm, double maxBpm, int beatsPerBar = 4,
                      double seconds = windowSeconds, double preferredBpm = 0.0);

    /** How well a train of beats (period and the seconds since its latest beat,
        both from the beat clock) lines up with the onsets of the last 4 s: the
        onset strength on its beats, on the strongest of the trains a quarter,
        half or three quarters of a beat away, and the mean of the window. */
    struct Alignment
    {
        double onBeat = 0.0;
        double offBeat = 0.0;
        double mean = 0.0;
        double level = 0.0;      // mean input level over the window
        double clearShare = 0.0; // share of the beats with a clear kick, bass or snare onset
    };

    Alignment align (const OnsetStrength& onsets, double beatSeconds, double secondsSinceBeat) const;

    /** The mean onset strength (bands weighted as for the phase) on a train of
        beats over the last 6 s, each the strongest within 20 ms of its beat. */
    double trainStrength (const OnsetStrength& onsets, double beatSeconds, double secondsSinceBeat) const;

    /** The phase error of the clock's latest beats, from the strongest onset
        within a fifth of a beat of each (strength-weighted mean): positive when
        the clock's beats come before the onsets (the clock is ahead), in beats.
        Also how many of those beats had a clear onset. */
    struct LocalError
    {
        double beats = 0.0;
        double worst = 0.0; // the largest error of a single clear beat
        int clearBeats = 0;
    };

    LocalError localError (const OnsetStrength& onsets, double beatSeconds, double secondsSinceBeat, int numBeats) const;

    /** The onset strength used for the phase: bands weighted 3, 1, 1/4. */
    static float phaseStrength (const OnsetStrength& onsets, int back) noexcept;

    static constexpr std::array<double, 5> rivalRatios { 2.0, 1.5, 4.0 / 3.0, 0.75, 2.0 / 3.0 };
    static constexpr double maxBarRepeat = 3.0;

    static constexpr double windowSeconds = 6.0;
    static constexpr double minimumSeconds = 3.0;
    static constexpr double phaseSeconds = 4.0;

private:
    void computeBandAcfs (const OnsetStrength& onsets, int n, int maxLag);
    double chooseLevel (const OnsetStrength& onsets, int n, double combTau, double tauMin, double tauMax,
                        double framesPerSecond, int group, double& standing) const noexcept;
    void scoreRivals (Estimate& e, double tau, double standing, double tauMin, double tauMax,
                      double framesPerSecond, int group, int maxLag) const noexcept;
    double levelScore (double centre, double framesPerSecond, int group, double& period) const noexcept;
    double metricalScore (double tau, double framesPerSecond, int group) const noexcept;
    double clearBeatShare (const OnsetStrength& onsets, int n, double tau) const noexcept;
    bool snareBetweenBeats (const OnsetStrength& onsets, int n, double tau) const noexcept;
    double phaseStrengthAt (const OnsetStrength& onsets, double back) const noexcept;

    std::vector<double> signal, acf;
    std::vector<double> combScores;
    std::vector<double> bandSignal;
    std::array<std::vector<double>, 3> bandAcfs;
    double previousPeriod = 0.0; // frames; the level chosen at the last analysis
};
