#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

/** The three numbers of the beat clock: a tempo and a linear map from clock time to beats. */
struct BeatClockState
{
    double tempo = 120.0;       // beats per minute
    double referenceTime = 0.0; // clock time, seconds
    double beatOffset = 0.0;    // beats at referenceTime

    double beatLength() const noexcept { return 60000.0 / tempo / 1000.0; }
    double beatsAt (double t) const noexcept { return (t - referenceTime) / beatLength() + beatOffset; }

    /** Position within a bar of beatsPerBar beats; negative before beat 0. */
    double barPositionAt (double t, int beatsPerBar) const noexcept;

    /** A tempo the clock accepts: strictly between 20 and 999 (not NaN). */
    static bool isValidTempo (double bpm) noexcept { return bpm > 20.0 && bpm < 999.0; }

    /** The bar lengths the program knows: 4 (the default) and 3. */
    static bool isValidBeatsPerBar (int beats) noexcept { return beats == 3 || beats == 4; }
};

/** The program's one notion of musical time.

    Every update of the three fields appears atomic to readers: a reader gets a
    whole snapshot from one update, never fields from two.

    Readers ([any thread, lock-free]; the audio thread reads every block): the
    newest snapshot lives in one of a ring of slots, each guarded by a sequence
    count. A writer fills the slot after the published one and then publishes
    it, so a reader copying a slot is disturbed only if writers get all the way
    round the ring during its three loads. At the clock's update rate (a few per
    second) that never happens, so a read completes on its first pass: it takes
    no lock and never waits for a writer.

    The number of beats per bar (4 unless the operator chose 3) is kept beside
    the three fields, not in their snapshot: it changes only when the operator
    says so, and every bar-wise reader (the tracker's correction, RESYNC, Link's
    quantum, the display) takes it from here.

    Writers ([any thread but the audio thread]: the tracker's timer, the message
    thread, Link's alignment) are few and rare; a mutex orders them so that each
    read-modify-write (a tempo change keeps the beat continuous) sees the
    previous one whole.
*/
class BeatClock final
{
public:
    BeatClock() noexcept;
    explicit BeatClock (BeatClockState initial) noexcept;

    /** [any thread, lock-free] */
    BeatClockState read() const noexcept;

    double getTempo() const noexcept { return read().tempo; }
    double beatsAt (double t) const noexcept { return read().beatsAt (t); }
    double barPositionAt (double t) const noexcept { return read().barPositionAt (t, getBeatsPerBar()); }

    /** [any thread, lock-free] */
    int getBeatsPerBar() const noexcept { return beatsPerBar.load (std::memory_order_relaxed); }

    /** Only 3 or 4; anything else is ignored. [any thread, lock-free] */
    void setBeatsPerBar (int beats) noexcept;

    /** Only for 20 < newTempo < 999; keeps the beat count continuous at t. [not audio thread] */
    void setTempo (double newTempo, double t);

    /** Multiplies the tempo by factor (2 doubles it, 0.5 halves it) at t. The
        beat that started last before t stays on the new grid of beats, and
        the beat count at t keeps its whole part, so no beat is skipped or
        repeated at t. Changes nothing, and returns false, when the new tempo
        is not valid. [not audio thread] */
    bool scaleTempo (double factor, double t);

    /** t becomes the start of the beat it falls in. [not audio thread] */
    void resyncToBeat (double t);

    /** t becomes the start of the bar (of getBeatsPerBar() beats) it falls in. [not audio thread] */
    void resyncToBar (double t);

    /** Sets the beat count at time t. [not audio thread] */
    void setBeatAt (double beats, double t);

    /** Replaces all three fields. [not audio thread] */
    void set (BeatClockState newState);

    /** Runs f on a copy of the current state and publishes what it leaves, as
        one update. [not audio thread] */
    template <typename Function>
    void modify (Function&& f)
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        auto state = readUnderWriterLock();
        f (state);
        publish (state);
    }

private:
    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 }; // odd while being written
        std::atomic<double> tempo { 120.0 };
        std::atomic<double> referenceTime { 0.0 };
        std::atomic<double> beatOffset { 0.0 };
    };

    static constexpr std::uint32_t numSlots = 8;

    BeatClockState readUnderWriterLock() const noexcept;
    void publish (const BeatClockState& state) noexcept;

    Slot slots[numSlots];
    std::atomic<std::uint32_t> published { 0 };
    std::atomic<int> beatsPerBar { 4 };
    std::mutex writerLock;
};
