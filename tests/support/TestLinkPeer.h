#pragma once

#include "Clock.h"

#include <ableton/Link.hpp>

#include <chrono>

/** Local clock time with microseconds, for measuring the Link output: the
    program's millisecond counter would add up to a millisecond of rounding to
    every reading. [any thread] */
class PreciseClock final : public ClockSource
{
public:
    double nowSeconds() const noexcept override;
};

/** A Link peer of the test's own, in the test process: joins the session and
    reads its state at the same instant as a local clock reading.
    [any thread; Link locks its own state] */
class TestLinkPeer final
{
public:
    explicit TestLinkPeer (double bpm = 120.0, bool enabled = true);
    ~TestLinkPeer();

    void enable (bool shouldBeEnabled) { link.enable (shouldBeEnabled); }
    std::size_t numPeers() const { return link.numPeers(); }

    struct Reading
    {
        double localSeconds; // PreciseClock at the reading
        double beat;         // session beat then, at the quantum asked for
        double phase;        // session phase then, [0, quantum)
        double tempo;
    };

    /** The session as this peer sees it now, in bars of `quantum` beats. */
    Reading read (double quantum = 4.0) const;

    /** The session's beat at a local (PreciseClock) time near now. */
    double beatAtLocal (double localSeconds, double quantum = 4.0) const;

    void setTempo (double bpm);

private:
    ableton::Link link;
    PreciseClock clock;
};

/** The local clock's lead over a session, in ms: both phases taken at the same
    instant, the session's divided by the tempo multiplier. */
double phaseErrorMs (double localBarPosition, double sessionPhase, double multiplier, double localTempo);
