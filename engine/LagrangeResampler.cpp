/*
 * Resamples by five-point Lagrange interpolation over a ring of the last five input samples.
 * process advances a fractional position by speedRatio for each output and pushes the whole input
 * samples it passes into the ring. valueAtOffset then weights the five held samples at the
 * fraction that is left.
 */
#include "LagrangeResampler.h"

#include <algorithm>
#include <iterator>

namespace
{
    // a *= b * (1 / k), with 1 / k rounded to a float first, as JUCE's helper.
    template <int k>
    struct Factor
    {
        static inline void apply (float& a, float b) noexcept { a *= b * (1.0f / k); }
    };

    template <>
    struct Factor<0>
    {
        // Factor<0> is the node's own term, which is left out of its weight.
        static inline void apply (float&, float) noexcept {}
    };

    template <int k>
    float coefficient (float input, float offset) noexcept
    {
        // Weight k is the input times the product, over the other four nodes j, of (j − 2 −
        // offset) / (j − k).
        Factor<0 - k>::apply (input, -2.0f - offset);
        Factor<1 - k>::apply (input, -1.0f - offset);
        Factor<2 - k>::apply (input, 0.0f - offset);
        Factor<3 - k>::apply (input, 1.0f - offset);
        Factor<4 - k>::apply (input, 2.0f - offset);
        return input;
    }
}

float LagrangeResampler::valueAtOffset (const float* inputs, float offset, int index) noexcept
{
    float result = 0.0f;

    // index is the oldest held sample, the next write position, so the five samples are read
    // oldest first and wrap at five.
    result += coefficient<0> (inputs[index], offset);
    if (++index == memorySize)
        index = 0;
    result += coefficient<1> (inputs[index], offset);
    if (++index == memorySize)
        index = 0;
    result += coefficient<2> (inputs[index], offset);
    if (++index == memorySize)
        index = 0;
    result += coefficient<3> (inputs[index], offset);
    if (++index == memorySize)
        index = 0;
    result += coefficient<4> (inputs[index], offset);

    return result;
}

void LagrangeResampler::reset() noexcept
{
    std::fill (std::begin (lastInputSamples), std::end (lastInputSamples), 0.0f);
    subSamplePos = 1.0;
    indexBuffer = 0;
}

int LagrangeResampler::process (double speedRatio, const float* input, float* output, int numOutput,
                                int numInputAvailable) noexcept
{
    auto pos = subSamplePos;
    long long used = 0;
    const auto available = (long long) std::max (numInputAvailable, 0);

    for (int i = 0; i < numOutput; ++i)
    {
        if (pos >= 1.0)
        {
            // JUCE subtracts 1 once per sample pushed; each step is exact, so
            // subtracting their count at once gives the same position.
            const auto pushes = (long long) pos;
            // Example: pos 3.4 pushes three samples and leaves 0.4.
            pos -= (double) pushes;

            // Only the last five pushed stay in the history; the write index
            // moves on by the ones skipped.
            const auto skipped = pushes > memorySize ? pushes - memorySize : 0;
            // With seven pushes, two are skipped: the index moves two and then five writes follow.
            // That is seven steps in all, as if every sample had been pushed.
            indexBuffer = (int) ((indexBuffer + skipped) % memorySize);

            for (auto j = used + skipped; j < used + pushes; ++j)
            {
                lastInputSamples[indexBuffer] = j < available ? input[j] : 0.0f;

                if (++indexBuffer == memorySize)
                    indexBuffer = 0;
            }

            used += pushes;
        }

        output[i] = valueAtOffset (lastInputSamples, (float) pos, indexBuffer);
        pos += speedRatio;
    }

    subSamplePos = pos;
    return (int) std::min (used, available);
}
