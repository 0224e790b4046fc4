#pragma once

#include "BeatClock.h"
#include "Clock.h"
#include "RealtimeTracker.h"
#include "TapTempo.h"

/** The operator's two corrections, TAP and RESYNC, wired to the beat clock and
    the tracker: the one wiring that the session and the offline analyser share.

    attachTo() registers, in this order, the tempo listener (set the tapped
    tempo now, then forget the tracker's tempo and beat histories) and the reset
    listener (restart beat tracking, then put the start of a beat on now).
    resync() makes now the start of the bar it falls in; it leaves the tracker
    alone. doubleTempo() and halfTempo() change the tempo by a factor of two
    around the sounding beat (BeatClock::scaleTempo) and, like a tapped tempo,
    make the tracker forget what it learned before.

    "Now" is always read from the clock source at the moment of the action, so
    callers driving simulated time set their clock before tapping.

    Threads: [message thread], or the one thread of an offline run.
*/
class TapActions final
{
public:
    TapActions (BeatClock& clock, RealtimeTracker& tracker, const ClockSource& time) noexcept;

    /** Registers the tempo and reset listeners on tapTempo; call once per TapTempo. */
    void attachTo (TapTempo& tapTempo);

    void applyTappedTempo (double bpm);
    void restartOnTap();
    void resync();

    /** Return false, changing nothing, when the new tempo is out of range. */
    bool doubleTempo();
    bool halfTempo();

    /** RESYNC at the given clock time, for a caller that moves other clocks
        to the same moment. */
    void resyncAt (double nowSeconds);

private:
    bool scaleTempo (double factor);

    BeatClock& beatClock;
    RealtimeTracker& realtimeTracker;
    const ClockSource& clockSource;
};
