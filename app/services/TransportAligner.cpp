#include "TransportAligner.h"

#include <algorithm>
#include <cmath>

TransportAligner::TransportAligner (BeatClock& clockToFollow, const ClockSource& localClockSource)
    : localClock (localClockSource),
      beatClock (&clockToFollow)
{
    startTimer (timerPeriodMs);
}

TransportAligner::~TransportAligner()
{
    stopTimer();
}

void TransportAligner::timerCallback()
{
    tick();
}

void TransportAligner::tick()
{
    const auto now = localClock.nowSeconds();

    if (! (now - lastNudgeTime > nudgeIntervalSeconds))
        return;

    if (nudging)
    {
        // Put the exact tempo back after a nudge.
        const auto tempo = beatClock->getTempo();

        if (transportTempo() != tempo)
            setTransportTempo (tempo * (double) tempoMultiplier);

        nudging = false;
        return;
    }

    if (! initialised)
    {
        alignToTransport();
        initialised = true;
        return;
    }

    startNudge (now);
}

void TransportAligner::startNudge (double now)
{
    const auto t = now - latencyCompensationMs / 1000.0;
    const auto clockState = beatClock->read();

    const auto local = std::fmod (clockState.barPositionAt (t, beatClock->getBeatsPerBar()), 1.0);
    const auto m = (double) tempoMultiplier;
    const auto link = std::fmod (transportPhase() / m, 1.0);

    const auto d = phaseLead (local, link);
    const auto tempo = clockState.tempo;
    const auto correction = correctionFor (d, tempo);

    setTransportTempo ((correction / m + tempo) * m);

    // From the compensated time, so compensation also brings the next nudge forward.
    lastNudgeTime = t;
    nudging = true;
}

double TransportAligner::phaseLead (double localFraction, double transportFraction) noexcept
{
    auto d = std::fmod (localFraction - transportFraction + 1.0, 1.0);

    if (d > 0.5)
        d = -(1.0 - d);

    return d;
}

double TransportAligner::correctionFor (double d, double tempo) noexcept
{
    // d beats of lead, closed over one second: (beat length in s) * d * 60.
    const auto correction = (60000.0 / tempo) * d / 1000.0 * 60.0;
    return std::clamp (correction, -maxCorrectionBpm, maxCorrectionBpm);
}

double TransportAligner::nearestPowerOfTwo (double x) noexcept
{
    // std::round rounds halves away from zero.
    return std::pow (2.0, std::round (std::log2 (x)));
}

void TransportAligner::adoptTransport (double b, double transportBpm)
{
    // A young session's beat count can be 0 or negative. It is moved on by
    // whole bars, so the clock keeps the session's place in the bar; mirroring
    // it (4 - b) would put the clock's beats off the session's.
    const auto bar = quantum();

    if (b <= 0.0)
        b += bar * (std::floor (-b / bar) + 1.0);

    const auto factor = nearestPowerOfTwo (transportBpm / referenceTempo);
    const auto now = localClock.nowSeconds();

    // The tempo is refused outside (20, 999); the beat is taken all the same.
    beatClock->setTempo (transportBpm / factor, now);
    beatClock->setBeatAt (b, now);
}

void TransportAligner::transportTempoChangedElsewhere (double newTempo)
{
    tempoMultiplier = followMultiples ? (float) nearestPowerOfTwo (newTempo / beatClock->getTempo())
                                      : 1.0f;
    nudging = false;
    lastNudgeTime = 0.0;
}
