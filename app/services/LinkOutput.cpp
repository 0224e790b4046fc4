/*
 * Keeps an Ableton Link session in step with the beat clock. The transport overrides read phase,
 * beat and tempo from a captured app session state at the Link clock's current time, and writes
 * commit a changed copy of that state. Link reports tempo changes and peer counts on its own
 * threads. Tempo reports are posted to the message thread and compared with the last tempo this
 * object committed. Peer counts call a handler under callLock, so replacing the handler waits for
 * a call that is already running.
 */
#include "LinkOutput.h"

#include <cmath>

LinkOutput::LinkOutput (BeatClock& clockToFollow, const ClockSource& timeSource)
    : TransportAligner (clockToFollow, timeSource),
      self (std::make_shared<LinkOutput*> (this))
{
    // Starts outside the session; enable joins it.
    link.enable (false);

    link.setTempoCallback ([weakSelf = std::weak_ptr<LinkOutput*> (self)] (double bpm) {
        // The report is moved to the message thread, where sessionTempoChanged and the beat clock
        // are used.
        juce::MessageManager::callAsync ([weakSelf, bpm] {
            if (auto owner = weakSelf.lock())
                (*owner)->sessionTempoChanged (bpm);
        });
    });

    link.setNumPeersCallback ([this] (std::size_t count) { peerCountChanged (count); });
}

LinkOutput::~LinkOutput()
{
    // Leaves the session first; clearing the handler next then waits for any peer call already in
    // progress.
    link.enable (false);
    setPeersChangedHandler ({});
    stopTimer();
    self.reset();
}

void LinkOutput::enable (bool shouldBeEnabled)
{
    link.enable (shouldBeEnabled);
}

double LinkOutput::transportPhase()
{
    // quantum() is the bar length in beats, so the phase runs from 0 up to that length.
    return link.captureAppSessionState().phaseAtTime (linkNow(), quantum());
}

double LinkOutput::transportBeat()
{
    return link.captureAppSessionState().beatAtTime (linkNow(), quantum());
}

// Example: 120 BPM is 500000 µs per beat, and 119.9999 gives 500000.4, which rounds to the same
// whole microsecond.
bool LinkOutput::sameOnTheWire (double a, double b) noexcept
{
    // Link shares a tempo as whole microseconds per beat, so our own 120 may
    // come back as 119.99988: the same tempo, not another peer's.
    return a == b || std::llround (60.0e6 / a) == std::llround (60.0e6 / b);
}

double LinkOutput::transportTempo()
{
    return link.captureAppSessionState().tempo();
}

void LinkOutput::setTransportTempo (double bpm)
{
    auto state = link.captureAppSessionState();
    state.setTempo (bpm, linkNow());
    lastCommittedTempo = state.tempo(); // as Link clamped it
    link.commitAppSessionState (state);
}

void LinkOutput::alignToTransport()
{
    const auto state = link.captureAppSessionState();
    adoptTransport (state.beatAtTime (linkNow(), quantum()), state.tempo());
}

void LinkOutput::alignBarStart (double now)
{
    auto& clock = getBeatClock();

    auto state = link.captureAppSessionState();
    // The session's beat at the current Link time is forced to the clock's beat at now, aligned to
    // the quantum, and then committed.
    state.forceBeatAtTime (clock.beatsAt (now), linkNow(), quantum());
    link.commitAppSessionState (state);

    // Read after the commit, so the clock takes the beat the session now reports.
    clock.setBeatAt (transportBeat(), now);
}

void LinkOutput::sessionTempoChanged (double bpm)
{
    // A tempo at the same whole microsecond per beat as our last commit is treated as our own
    // echo.
    if (sameOnTheWire (bpm, lastCommittedTempo))
        return;

    transportTempoChangedElsewhere (bpm);
}

void LinkOutput::setPeersChangedHandler (PeersChangedHandler handler)
{
    // The handler is wrapped in a shared_ptr, so a copy taken in peerCountChanged keeps it alive
    // even after it is replaced.
    auto next = handler ? std::make_shared<const PeersChangedHandler> (std::move (handler)) : nullptr;

    {
        const std::lock_guard<std::mutex> lock (handlerLock);
        onPeersChanged = std::move (next);
    }

    // A call already under way on Link's thread finishes before this returns,
    // so whatever the old handler reaches may be destroyed afterwards. (From
    // inside the handler itself the lock is ours already.)
    const std::lock_guard<std::recursive_mutex> waitForCall (callLock);
}

void LinkOutput::peerCountChanged (std::size_t count)
{
    // lastPeerCount starts at -1, so the first report, even 0, is passed on, and a repeat of the
    // last count is dropped.
    if ((std::int64_t) count == (std::int64_t) lastPeerCount.load())
        return;

    // callLock is held for the whole call so that setPeersChangedHandler can wait for it;
    // handlerLock is held only while the pointer is copied.
    const std::lock_guard<std::recursive_mutex> calling (callLock);
    std::shared_ptr<const PeersChangedHandler> handler;
    {
        const std::lock_guard<std::mutex> lock (handlerLock);
        handler = onPeersChanged;
    }

    if (handler != nullptr)
        (*handler) (count);

    lastPeerCount.store ((std::int32_t) count);
}
