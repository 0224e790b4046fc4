#pragma once

#include "TransportAligner.h"

#include <ableton/Link.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

/** Joins an Ableton Link session and keeps its tempo and phase on the beat
    clock (see TransportAligner), at a quantum of the clock's beats per bar.

    Threads:
    - construction, destruction, enable, the transport operations,
      alignToTransport, alignBarStart, sessionTempoChanged, the timer:
      [message thread]
    - setPeersChangedHandler: [any thread]; the handler itself is called on
      one of Link's threads and must be safe there.
    - isEnabled, numPeers: [any thread]
*/
class LinkOutput final : public TransportAligner
{
public:
    static constexpr double initialTempo = 120.0;

    using PeersChangedHandler = std::function<void (std::size_t)>;

    explicit LinkOutput (BeatClock& beatClock, const ClockSource& timeSource = MonotonicClock::instance());

    /** Leaves the session first, then drops the peer handler, then stops the timer. */
    ~LinkOutput() override;

    void enable (bool shouldBeEnabled);
    bool isEnabled() const { return link.isEnabled(); }
    std::size_t numPeers() const { return link.numPeers(); }

    double transportPhase() override;
    double transportBeat() override;
    double transportTempo() override;
    void setTransportTempo (double bpm) override;

    /** Start-up adoption: the beat clock takes the session's beat and its
        tempo folded by octaves into the range around 120 BPM. */
    void alignToTransport() override;

    /** RESYNC, after the beat clock's resyncToBar (now): the session's bar
        starts now too, and the beat clock takes the session's beat count. */
    void alignBarStart (double now);

    /** The session tempo changed, as reported by Link (posted here from Link's
        thread). Our own commits come back too and are ignored. */
    void sessionTempoChanged (double bpm);

    /** Called with every change of the number of peers, the first report
        (even 0) included. An empty handler drops it; a call already under way
        on Link's thread has finished when this returns, so the handler must
        never wait for the thread that replaces it. */
    void setPeersChangedHandler (PeersChangedHandler handler);

    double getLastCommittedTempo() const noexcept { return lastCommittedTempo; }

    /** True when two tempos are the same at Link's precision (whole microseconds per beat). */
    static bool sameOnTheWire (double a, double b) noexcept;

    /** The Link clock's current time. */
    std::chrono::microseconds linkNow() const { return link.clock().micros(); }

private:
    void peerCountChanged (std::size_t count);

    // Guarded by handlerLock; copied out before calling, so it never runs under that lock.
    std::shared_ptr<const PeersChangedHandler> onPeersChanged;
    std::mutex handlerLock;
    // Held on Link's thread while the handler runs; replacing the handler waits for it.
    std::recursive_mutex callLock;

    // Declared before link: Link's threads use it until link is destroyed.
    std::atomic<std::int32_t> lastPeerCount { -1 };

    ableton::Link link { initialTempo };
    double lastCommittedTempo = initialTempo;

    // Lets tempo reports already posted to the message thread find out that
    // this object is gone. Written and read on the message thread only.
    std::shared_ptr<LinkOutput*> self;

    JUCE_DECLARE_NON_COPYABLE (LinkOutput)
};
