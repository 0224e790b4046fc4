#pragma once

#include "TrackerSettings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** One filtered band of the input: a biquad, a rectifier and a 32-second ring
    of the rectified output.

    Threads: processSample() runs on the audio thread; the analysers read the
    ring on the tracker's timer thread through newestSamples(); prepare() runs
    while neither of them does (the tracker keeps them apart).

    The ring is stored twice over, back to back: every sample is written at its
    index and again one ring length later. Any window of up to ringLength newest
    samples is then one contiguous run of memory, which the resampler reads in
    place without copying or wrapping.
*/
class BandChannel final
{
public:
    BandChannel() = default;

    /** Takes the spin lock while copying; the audio path never takes it. [message thread] */
    void setCoefficients (float b0, float b1, float b2, float a1, float a2);
    void setCoefficients (const TrackerSettings::Coefficients& c);

    /** Resizes the ring to 32 s at this rate (zeroed) when the length changes,
        keeps its content otherwise; writing restarts at index 0 either way. */
    void prepare (double sampleRate);

    /** The filter and the write position, copied out for one block.

        The ring holds floats, so while the filter state sits in this object the
        compiler must assume every ring write may change it and keeps z1, z2 and
        the coefficients in memory; a local copy lives in registers. Same
        arithmetic, same order. [audio thread]
    */
    struct BlockState
    {
        float b0, b1, b2, a1, a2, z1, z2;
        float* data;
        int position, length;

        /** Filters one sample and writes its absolute value to the ring. */
        inline void processSample (float x) noexcept
        {
            // Transposed direct form II, all single precision.
            auto y = b0 * x + z1;

            // Zero inside [-1e-8, 1e-8] and for NaN, as !(y < -1e-8f || y > 1e-8f)
            // would, but with one test on |y|: a noisy band changes sign every few
            // samples, and a branch on the sign is mispredicted each time.
            if (! (std::abs (y) > 1.0e-8f))
                y = 0.0f;

            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;

            const auto rectified = std::abs (y);
            data[position] = rectified;
            data[position + length] = rectified;

            if (++position == length)
                position = 0;
        }
    };

    /** [audio thread] */
    BlockState beginBlock() noexcept
    {
        return { b0, b1, b2, a1, a2, z1, z2, ring.data(), pendingWritePosition, ringLength };
    }

    /** Keeps the filter state and write position a block has left. [audio thread] */
    void endBlock (const BlockState& state) noexcept
    {
        z1 = state.z1;
        z2 = state.z2;
        pendingWritePosition = state.position;
    }

    /** Filters one sample and writes its absolute value to the ring. [audio thread] */
    inline void processSample (float x) noexcept
    {
        auto state = beginBlock();
        state.processSample (x);
        endBlock (state);
    }

    /** Makes the samples written so far visible to the analysers; the audio
        thread calls it once per block. [audio thread] */
    void publishWritePosition() noexcept
    {
        writePosition.store (pendingWritePosition, std::memory_order_release);
    }

    /** Pointer to the n newest samples, oldest first, contiguous; n must not exceed
        ringLength. Reads writePosition once. [timer thread] */
    const float* newestSamples (int n) const noexcept
    {
        const auto end = getWritePosition() + ringLength;
        return ring.data() + (end - n);
    }

    /** The ring's sample at logical index i (0 <= i < ringLength). */
    float sampleAt (int i) const noexcept { return ring[(size_t) i]; }

    int getRingLength() const noexcept { return ringLength; }
    int getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

    static constexpr double ringSeconds = 32.0;

private:
    std::vector<float> ring; // 2 * ringLength: the ring, then the same ring again
    int ringLength = 0;
    std::atomic<int> writePosition { 0 };
    int pendingWritePosition = 0; // audio thread's own copy

    juce::SpinLock coefficientLock;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (BandChannel)
};
