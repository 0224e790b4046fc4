/*
 * Holds the beat clock's snapshot in a ring of eight sequence-counted slots, so any thread can
 * read whole snapshots without a lock. Each update goes through modify: under the writer mutex it
 * copies the newest snapshot, edits it and hands it to publish. publish fills the slot after the
 * published one and only then advances published. Readers start from published and retry when that
 * slot's count is odd or changes. Beats per bar is a separate atomic that resyncToBar reads before
 * it locks.
 */
#include "BeatClock.h"

#include <cmath>

double BeatClockState::barPositionAt (double t, int beatsPerBar) const noexcept
{
    // std::fmod keeps the sign of the beat count: 9.5 beats in a bar of 4 give 1.5, and -0.5 beats
    // give -0.5.
    return std::fmod (beatsAt (t), (double) beatsPerBar);
}

BeatClock::BeatClock() noexcept : BeatClock (BeatClockState {}) {}

BeatClock::BeatClock (BeatClockState initial) noexcept
{
    // published starts at 0, so this fills slot 1 and publishes it; no other thread can see the
    // object yet, so no lock is taken.
    publish (initial);
}

BeatClockState BeatClock::read() const noexcept
{
    for (;;)
    {
        const auto& slot = slots[published.load (std::memory_order_acquire) % numSlots];
        const auto before = slot.sequence.load (std::memory_order_acquire);

        BeatClockState state { slot.tempo.load (std::memory_order_relaxed),
                               slot.referenceTime.load (std::memory_order_relaxed),
                               slot.beatOffset.load (std::memory_order_relaxed) };

        // Keeps the three field loads ahead of the second sequence load, so a writer that started
        // meanwhile shows up as a changed count.
        std::atomic_thread_fence (std::memory_order_acquire);

        // An odd count means a writer is filling the slot, and a changed count means it was
        // refilled during the copy; either way the loop starts again from published.
        if ((before & 1u) == 0 && slot.sequence.load (std::memory_order_relaxed) == before)
            return state;
    }
}

BeatClockState BeatClock::readUnderWriterLock() const noexcept
{
    // This is only called inside modify, where the mutex orders it after the last publish and no
    // writer can be filling the published slot, so relaxed loads with no sequence check are
    // enough.
    const auto& slot = slots[published.load (std::memory_order_relaxed) % numSlots];
    return { slot.tempo.load (std::memory_order_relaxed),
             slot.referenceTime.load (std::memory_order_relaxed),
             slot.beatOffset.load (std::memory_order_relaxed) };
}

void BeatClock::publish (const BeatClockState& state) noexcept
{
    const auto next = published.load (std::memory_order_relaxed) + 1;
    auto& slot = slots[next % numSlots];
    const auto sequence = slot.sequence.load (std::memory_order_relaxed);

    slot.sequence.store (sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    slot.tempo.store (state.tempo, std::memory_order_relaxed);
    slot.referenceTime.store (state.referenceTime, std::memory_order_relaxed);
    slot.beatOffset.store (state.beatOffset, std::memory_order_relaxed);
    slot.sequence.store (sequence + 2, std::memory_order_release);

    published.store (next, std::memory_order_release);
}

void BeatClock::setTempo (double newTempo, double t)
{
    if (! BeatClockState::isValidTempo (newTempo))
        return;

    modify ([=] (BeatClockState& s) {
        // This uses the old tempo before the tempo changes. At 120 BPM from beat 0 at time 0, t =
        // 10 gives 20 beats; at 60 BPM afterwards, t = 11 gives 21.
        s.beatOffset = s.beatsAt (t);
        s.referenceTime = t;
        s.tempo = newTempo;
    });
}

bool BeatClock::scaleTempo (double factor, double t)
{
    auto scaled = false;

    modify ([&] (BeatClockState& s) {
        const auto newTempo = s.tempo * factor;

        if (! BeatClockState::isValidTempo (newTempo))
            return;

        // The last beat started at phase 0 of beat `whole`; on the new grid
        // it is again a beat, and the phase at t is the old phase scaled,
        // less the new beats that already passed since it.
        const auto beats = s.beatsAt (t);
        const auto whole = std::floor (beats);
        // Example: 5.6 beats with factor 2 give whole 5 and phase fmod(1.2, 1) = 0.2, so the count
        // at t becomes 5.2.
        const auto phase = std::fmod ((beats - whole) * factor, 1.0);

        s.beatOffset = whole + phase;
        s.referenceTime = t;
        s.tempo = newTempo;
        scaled = true;
    });

    return scaled;
}

void BeatClock::resyncToBeat (double t)
{
    modify ([=] (BeatClockState& s) {
        s.beatOffset = std::floor (s.beatsAt (t));
        s.referenceTime = t;
    });
}

void BeatClock::setBeatsPerBar (int beats) noexcept
{
    if (BeatClockState::isValidBeatsPerBar (beats))
        beatsPerBar.store (beats, std::memory_order_relaxed);
}

void BeatClock::resyncToBar (double t)
{
    const auto bar = (double) getBeatsPerBar();

    // Dividing by 4 is the same as multiplying by 0.25, bit for bit.
    modify ([=] (BeatClockState& s) {
        // With 4 beats per bar, 13.7 beats at t become floor(3.425) * 4 = 12.
        s.beatOffset = std::floor (s.beatsAt (t) / bar) * bar;
        s.referenceTime = t;
    });
}

void BeatClock::setBeatAt (double beats, double t)
{
    modify ([=] (BeatClockState& s) {
        s.beatOffset = beats;
        s.referenceTime = t;
    });
}

void BeatClock::set (BeatClockState newState)
{
    modify ([=] (BeatClockState& s) { s = newState; });
}
