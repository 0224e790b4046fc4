#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** Short MIDI messages on their way between JACK's process callback and the
    rest of the program, each stamped with a JACK frame time.

    Up to three bytes per message: everything Ostra sends and reacts to (clock,
    Start, Stop, notes, controllers) is that short; longer ones are dropped.

    Threads: push [any thread; producers are ordered by a spin lock that the
    consumer never takes]; drain [one consumer thread, lock-free, no allocation,
    no system call — JACK's process callback or the input reader].
*/
class JackMidiQueue final
{
public:
    static constexpr int capacity = 512;

    struct Event
    {
        std::uint32_t frame = 0;
        std::uint8_t size = 0;
        std::uint8_t bytes[3] {};
    };

    /** Returns false when the message is too long or the queue is full. */
    bool push (std::uint32_t frame, const std::uint8_t* data, int size) noexcept
    {
        if (size < 1 || size > 3)
            return false;

        const juce::SpinLock::ScopedLockType lock (producers);
        return pushLocked (frame, data, size);
    }

    /** Stamps the message with the frame time that `now` gives inside the
        producers' lock, so frames in the queue never go backwards. */
    template <typename Now>
    bool pushNow (Now&& now, const std::uint8_t* data, int size) noexcept
    {
        if (size < 1 || size > 3)
            return false;

        const juce::SpinLock::ScopedLockType lock (producers);
        return pushLocked (now(), data, size);
    }

    /** Hands every queued message that falls before the end of a period of
        `frames` frames starting at `cycleStart`, shifted by one period, to
        write (offset, event): a message stamped t goes to offset
        t + frames − cycleStart. Late ones go to offset 0 and offsets never
        decrease; a message stamped beyond this period stays for the next. */
    template <typename Write>
    void drainPlaced (std::uint32_t cycleStart, std::uint32_t frames, Write&& write) noexcept
    {
        std::uint32_t lastOffset = 0;

        for (;;)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (1, start1, size1, start2, size2);

            if (size1 == 0)
                return;

            const auto& e = events[(size_t) start1];
            // Signed difference so the 32-bit frame counter may wrap.
            const auto offset = (std::int32_t) (e.frame + frames - cycleStart);

            if (offset >= (std::int32_t) frames)
                return;

            lastOffset = std::max (lastOffset, (std::uint32_t) std::max (offset, 0));
            write (lastOffset, e);
            fifo.finishedRead (1);
        }
    }

    /** Hands every queued message to f (event) in order. */
    template <typename Function>
    void drain (Function&& f) noexcept
    {
        for (;;)
        {
            int start1, size1, start2, size2;
            fifo.prepareToRead (1, start1, size1, start2, size2);

            if (size1 == 0)
                return;

            f (events[(size_t) start1]);
            fifo.finishedRead (1);
        }
    }

    /** [any thread] Whether messages wait to be drained. */
    bool hasPending() const noexcept { return fifo.getNumReady() > 0; }

private:
    bool pushLocked (std::uint32_t frame, const std::uint8_t* data, int size) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 == 0)
            return false;

        auto& e = events[(size_t) start1];
        e.frame = frame;
        e.size = (std::uint8_t) size;

        for (int i = 0; i < size; ++i)
            e.bytes[i] = data[i];

        fifo.finishedWrite (1);
        return true;
    }

    juce::AbstractFifo fifo { capacity };
    std::array<Event, capacity> events;
    juce::SpinLock producers;
};
