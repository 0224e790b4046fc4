#include "AutoTempoFollower.h"

#include <algorithm>
#include <cmath>

namespace
{
    double wrapToHalf (double beats) noexcept { return beats - std::floor (beats + 0.5); }
}

void AutoTempoFollower::reset()
{
    onsets.reset();
    analyser.reset();
    last = {};
    recentCount = 0;
    recentWrite = 0;
    steady = false;
    steadyTempo = 0.0;
    holding = false;
    changedTicks = 0;
    quietTicks = 0;
    offPhaseTicks = 0;
    misalignedTicks = 0;
    relocking = false;
    changeTime = 0.0;
    missesBeganAt = 0.0;
    tempoBeforeChange = 0.0;
    lockedTempo = 0.0;
    alignedTicks = 0;
    missing = false;
    ambiguousTicksLeft = 0;
    rivalBarRepeats = {};
    lockedTicksAgo = 1000;
    ticksSinceSeed = 1000;
    agreedTicks = 0;
}

void AutoTempoFollower::holdForOperator() noexcept
{
    holding = true;
    changedTicks = 0;
}

bool AutoTempoFollower::allowsTempo (double bpm, double clockBpm) const noexcept
{
    if (holding || ! steady)
        return true;

    return std::abs (bpm / clockBpm - 1.0) < followDistance;
}

bool AutoTempoFollower::allowsPhaseCorrection (double beats) const noexcept
{
    return holding || ! steady || std::abs (beats) < 0.15;
}

int AutoTempoFollower::stateFor (const PulseAnalyser::Alignment& a, bool agrees) const noexcept
{
    if (a.level < silenceLevel || ! (a.mean > 0.0))
        return 0;

    // On the beats the onsets must stand well above the window's mean and
    // above the trains a quarter, half or three quarters of a beat away; else
    // the flashes would not match what is heard. And three beats in four must
    // carry a clear kick, bass or snare onset: hats alone fit any level their
    // subdivision divides (a 4:3 reading of a sparse trap beat lands on hats).
    const auto aligned = a.onBeat > 2.0 * a.mean && a.onBeat > a.offBeat && a.clearShare >= clearBeatsForConfidence;
    return aligned && agrees ? 2 : 1;
}

AutoTempoFollower::Outcome AutoTempoFollower::tick (const std::array<BandChannel, 3>& bands, double sampleRate,
                                                    BeatClock& clock, double newestAudioTime,
                                                    double minBpm, double maxBpm)
{
    Outcome outcome;
    onsets.update (bands, sampleRate);
    ++ticksSinceSeed;

    // Silence: the song has ended; whatever comes next is a new one.
    const auto recentLevel = onsets.getNumFrames() > 0 ? (double) onsets.level (0) : 0.0;
    quietTicks = recentLevel < silenceLevel ? quietTicks + 1 : 0;

    if (quietTicks >= silenceTicks)
    {
        holding = false;
        steady = false;
        recentCount = 0;
    }

    // When the clock's latest beats start to miss the onsets after it was
    // locked, the tempo may have just changed. Until the usual window holds
    // only music heard since then, the tempo is measured from a window that
    // starts where the misses began: audio from before a step would pull the
    // estimate to the old tempo, or to a period neither tempo has.
    if (misalignedTicks == quickAfterTicks && lockedTicksAgo < quickAfterLockTicks && ! relocking)
    {
        relocking = true;
        changeTime = missesBeganAt;
        tempoBeforeChange = lockedTempo;
        recentCount = 0;
    }

    auto seconds = PulseAnalyser::windowSeconds;

    if (relocking)
    {
        seconds = newestAudioTime - changeTime;
        relocking = seconds < PulseAnalyser::windowSeconds;
    }

    const auto quick = relocking;

    if (quick && seconds < relockSeconds)
        last = {};
    else
        last = analyser.analyse (onsets, minBpm, maxBpm, clock.getBeatsPerBar(), std::min (seconds, PulseAnalyser::windowSeconds),
                                 quick ? tempoBeforeChange : 0.0);

    // A short window holds too few bars to tell the metrical levels apart
    // (a loose rock beat at 114 reads as 76 from 2 s): until it reaches the
    // usual length, the level nearest the tempo before the change is taken,
    // and only when it lies nearer that tempo than to its 3:4 and 4:3
    // neighbours. A larger change is seeded from the full window.
    if (quick && last.valid && std::abs (std::log (last.tempoBpm / tempoBeforeChange)) > nearestLevelReach)
        last.valid = false;

    if (last.valid)
    {
        recentTempos[(size_t) recentWrite] = last.tempoBpm;
        recentWrite = (recentWrite + 1) % steadyTicks;
        recentCount = std::min (steadyTicks, recentCount + 1);
    }
    else
    {
        recentCount = 0;
    }

    steady = false;

    // Steady: the latest estimates agree (half as many suffice in the quick
    // window, which forgets the old tempo twice as fast).
    const auto needed = quick ? steadyTicks / 2 : steadyTicks;

    if (recentCount >= needed)
    {
        std::array<double, steadyTicks> sorted {};

        for (int i = 0; i < needed; ++i)
            sorted[(size_t) i] = recentTempos[(size_t) ((recentWrite - 1 - i + steadyTicks) % steadyTicks)];

        std::sort (sorted.begin(), sorted.begin() + needed);
        const auto median = 0.5 * (sorted[(size_t) (needed - 1) / 2] + sorted[(size_t) needed / 2]);
        steady = sorted.front() > median * (1.0 - steadyTolerance)
                 && sorted[(size_t) needed - 1] < median * (1.0 + steadyTolerance);

        if (steady)
            steadyTempo = median;
    }

    // The misses were not a change after all (a fill, a loose bar): the
    // music holds the tempo it had, and the usual window describes it.
    if (quick && steady && std::abs (steadyTempo / tempoBeforeChange - 1.0) <= seedDistance)
        relocking = false;

    const auto state = clock.read();
    const auto distance = steady ? state.tempo / steadyTempo - 1.0 : 0.0;
    const auto latestBeat = newestAudioTime - last.secondsSinceBeat;

    if (holding)
    {
        changedTicks = steady && std::abs (distance) > operatorOverride ? changedTicks + 1 : 0;

        if (changedTicks >= overrideTicks)
            holding = false;
    }

    if (! holding && last.valid)
    {
        const auto phaseClear = last.phaseContrast > 1.2;

        if (steady && std::abs (distance) > seedDistance && ticksSinceSeed > steadyTicks)
        {
            const auto tempo = std::round (steadyTempo * 100.0) / 100.0;

            if (BeatClockState::isValidTempo (tempo))
            {
                clock.modify ([&] (BeatClockState& s) {
                    const auto beat = std::round (s.beatsAt (latestBeat));
                    s.tempo = tempo;
                    s.referenceTime = latestBeat;
                    s.beatOffset = beat;
                });

                outcome.seeded = true;
                ticksSinceSeed = 0;
                offPhaseTicks = 0;
            }
        }
        else if (std::abs (state.tempo / last.tempoBpm - 1.0) < 0.08)
        {
            // The music's pulse is at the clock's level: keep the clock's beats
            // on it. (Its tempo follows through the loop below: the estimate
            // averages several seconds and lags behind a ramp.)
            // Only when the music's train explains the onsets clearly better
            // than the clock's: with syncopation (a kick a sixteenth before
            // the beat) the strongest train can change from bar to bar.
            const auto error = wrapToHalf (clock.read().beatsAt (latestBeat));
            auto betterElsewhere = false;

            if (phaseClear && std::abs (error) > 0.2)
            {
                const auto beat = state.beatLength();
                const auto sinceClockBeat = state.beatsAt (newestAudioTime) - std::floor (state.beatsAt (newestAudioTime));
                const auto clockTrain = analyser.trainStrength (onsets, beat, sinceClockBeat * beat);
                const auto musicTrain = analyser.trainStrength (onsets, beat, last.secondsSinceBeat);
                betterElsewhere = musicTrain > rephaseGain * clockTrain;
            }

            offPhaseTicks = betterElsewhere ? offPhaseTicks + 1 : 0;

            if (offPhaseTicks >= phaseTicks)
            {
                clock.modify ([&] (BeatClockState& s) {
                    s.beatOffset = std::round (s.beatsAt (latestBeat));
                    s.referenceTime = latestBeat;
                });

                outcome.rephased = true;
                offPhaseTicks = 0;
            }
        }
    }

    if (! holding && ! outcome.seeded && ! outcome.rephased && ticksSinceSeed > 0)
    {
        // A phase-locked loop on the onsets next to the clock's latest beats:
        // part of the error now, and the tempo leaned against its drift, so a
        // ramp is followed as it happens.
        const auto s0 = clock.read();
        const auto sinceBeat = s0.beatsAt (newestAudioTime) - std::floor (s0.beatsAt (newestAudioTime));
        const auto local = analyser.localError (onsets, s0.beatLength(), sinceBeat * s0.beatLength(), 4);

        if (local.clearBeats >= 2)
        {
            const auto error = local.beats;
            clock.modify ([&] (BeatClockState& s) {
                const auto tempo = s.tempo * (1.0 - loopTempoGain * error);
                s.beatOffset = s.beatsAt (newestAudioTime) - loopPhaseGain * error;
                s.referenceTime = newestAudioTime;

                if (BeatClockState::isValidTempo (tempo))
                    s.tempo = tempo;
            });
        }
    }

    const auto now = clock.read();
    const auto sinceClockBeat = now.beatsAt (newestAudioTime) - std::floor (now.beatsAt (newestAudioTime));
    const auto alignment = analyser.align (onsets, now.beatLength(), sinceClockBeat * now.beatLength());
    const auto agrees = holding || (steady && std::abs (now.tempo / steadyTempo - 1.0) <= seedDistance);

    // The latest two beats: the 4 s alignment above reacts to a change late,
    // and an average over more beats hides the first beats after a step.
    const auto recent = analyser.localError (onsets, now.beatLength(), sinceClockBeat * now.beatLength(), 2);
    const auto linedUp = recent.clearBeats >= 1 && std::abs (recent.worst) <= recentTolerance;
    misalignedTicks = linedUp ? 0 : misalignedTicks + 1;
    alignedTicks = linedUp ? std::min (alignedTicks + 1, 1000) : 0;

    // The misses began with the first of a run not broken by a second of
    // beats that line up (after a step the loop can pull a beat or two back
    // in). That beat lies up to a beat and a fifth back: its search reaches a
    // fifth of a beat past it.
    if (misalignedTicks == 1 && ! missing)
        missesBeganAt = newestAudioTime - 1.2 * now.beatLength();

    missing = alignedTicks < stillAlignedTicks;

    // A slower or related level is a rival only while its bars hold the
    // music's pattern clearly better than the clock's (averaged over about a
    // second: one window's periodicities waver with the bars in it).
    auto ambiguous = last.fasterRival >= ambiguousLevel;

    for (size_t i = 0; i < rivalBarRepeats.size(); ++i)
    {
        rivalBarRepeats[i] += repeatSmoothing * (last.rivalBarRepeats[i] - rivalBarRepeats[i]);
        ambiguous = ambiguous || (last.rivalScores[i] >= ambiguousLevel && rivalBarRepeats[i] > rivalBarRepeat);
    }

    // An ambiguity seen once holds for a while: the rival's score wavers
    // with the bars in the window, and the music stays as ambiguous.
    ambiguousTicksLeft = ambiguous ? ambiguityHoldTicks : std::max (0, ambiguousTicksLeft - 1);
    // A window shorter than the usual one cannot weigh the related levels'
    // bars against the clock's: no confidence until it has the usual length.
    const auto levelClear = ambiguousTicksLeft == 0 && ! quick;
    const auto rated = stateFor (alignment, agrees && linedUp && levelClear);
    lockedTicksAgo = rated == 2 ? 0 : std::min (lockedTicksAgo + 1, 1000);

    if (rated == 2)
        lockedTempo = now.tempo;

    // Shown only once the beats have agreed with the music for a while: a
    // wrong clock lines up by chance for a moment (a fill, a seed, a
    // syncopated bar), a right one stays lined up.
    agreedTicks = rated == 2 ? std::min (agreedTicks + 1, confirmTicks) : 0;
    outcome.trackingState = rated == 2 && agreedTicks < confirmTicks ? 1 : rated;
    return outcome;
}
