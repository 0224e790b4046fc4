/*
 * Forwards the operator's actions to the beat clock and the realtime tracker, each reading now
 * from the clock source as it runs. A tempo change from taps, doubling or halving also asks the
 * tracker to forget its histories and notes an operator tempo for Auto Tempo. A new tap sequence
 * restarts beat tracking and resyncs to a beat, while resync only moves the bar start.
 */
#include "TapActions.h"

TapActions::TapActions (BeatClock& clock, RealtimeTracker& tracker, const ClockSource& time) noexcept
    : beatClock (clock), realtimeTracker (tracker), clockSource (time)
{
}

void TapActions::attachTo (TapTempo& tapTempo)
{
    tapTempo.addTempoListener ([this] (double bpm) { applyTappedTempo (bpm); });
    tapTempo.addResetListener ([this] { restartOnTap(); });
}

void TapActions::applyTappedTempo (double bpm)
{
    // The clock is set first; the tracker's clears are only requests, which it takes at its next
    // tick.
    beatClock.setTempo (bpm, clockSource.nowSeconds());

    // What the tracker learned before the taps describes music the operator
    // has just overruled.
    realtimeTracker.clearTempoHistories();
    realtimeTracker.clearBeatHistories();
    realtimeTracker.noteOperatorTempo();
}

bool TapActions::doubleTempo()
{
    return scaleTempo (2.0);
}

bool TapActions::halfTempo()
{
    return scaleTempo (0.5);
}

bool TapActions::scaleTempo (double factor)
{
    // When the beat clock refuses the factor, the tracker is not told, so its histories survive.
    if (! beatClock.scaleTempo (factor, clockSource.nowSeconds()))
        return false;

    // As after taps: the histories describe a tempo the operator overruled.
    realtimeTracker.clearTempoHistories();
    realtimeTracker.clearBeatHistories();
    realtimeTracker.noteOperatorTempo();
    return true;
}

void TapActions::restartOnTap()
{
    realtimeTracker.restartBeatTracking();
    beatClock.resyncToBeat (clockSource.nowSeconds());
}

void TapActions::resync()
{
    resyncAt (clockSource.nowSeconds());
}

void TapActions::resyncAt (double nowSeconds)
{
    beatClock.resyncToBar (nowSeconds);
}
