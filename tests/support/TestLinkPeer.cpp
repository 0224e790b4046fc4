/*
 * Wraps an Ableton Link peer and a steady-clock reader so a session beat or phase can be paired
 * with a local time, converting between Link's microsecond clock and local seconds by their offset
 * at the moment of the call; phaseErrorMs turns a phase difference into milliseconds.
 */
#include "TestLinkPeer.h"

#include "TransportAligner.h"

#include <cmath>

double PreciseClock::nowSeconds() const noexcept
{
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    // Truncates to whole microseconds; steady_clock never runs backward, so two readings differ by
    // real elapsed time.
    return (double) std::chrono::duration_cast<std::chrono::microseconds> (t).count() / 1.0e6;
}

TestLinkPeer::TestLinkPeer (double bpm, bool enabled) : link (bpm)
{
    link.enable (enabled);
}

TestLinkPeer::~TestLinkPeer()
{
    link.enable (false);
}

TestLinkPeer::Reading TestLinkPeer::read (double quantum) const
{
    const auto state = link.captureAppSessionState();
    const auto linkTime = link.clock().micros();
    const auto local = clock.nowSeconds();

    return { local, state.beatAtTime (linkTime, quantum), state.phaseAtTime (linkTime, quantum), state.tempo() };
}

double TestLinkPeer::beatAtLocal (double localSeconds, double quantum) const
{
    const auto state = link.captureAppSessionState();
    const auto linkNow = link.clock().micros();
    const auto localNow = clock.nowSeconds();
    // Carries the local offset from now over to Link time: a localSeconds 0.25 s after localNow
    // gives linkNow plus 250000 microseconds.
    const auto at = linkNow + std::chrono::microseconds ((std::int64_t) std::llround ((localSeconds - localNow) * 1.0e6));

    return state.beatAtTime (at, quantum);
}

void TestLinkPeer::setTempo (double bpm)
{
    auto state = link.captureAppSessionState();
    state.setTempo (bpm, link.clock().micros());
    link.commitAppSessionState (state);
}

double phaseErrorMs (double localBarPosition, double sessionPhase, double multiplier, double localTempo)
{
    const auto lead = TransportAligner::phaseLead (std::fmod (localBarPosition, 1.0),
                                                   std::fmod (sessionPhase / multiplier, 1.0));
    // 60000 / tempo is one beat in ms, so a lead of 0.1 at 120 BPM gives 0.1 * 500 = 50 ms.
    return lead * 60000.0 / localTempo;
}
