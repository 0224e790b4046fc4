#pragma once

#include <cstddef>

/** JUCE's fourth-order Lagrange interpolator (juce::LagrangeInterpolator),
    sample for sample the same arithmetic and the same state, for the one way
    the trackers use it: replacing, fed silence past the available input.

    JUCE pushes every input sample through its five-sample history one at a
    time, which is most of a tracker's tick when a window of seconds shrinks
    to a few hundred values. Here only the last five samples before each
    output enter the history; the history, its write index, the position and
    so every output are what JUCE's would be, bit for bit (a test compares).

    Threads: one thread at a time; allocates nothing.
*/
class LagrangeResampler final
{
public:
    /** As JUCE's reset: silence in the history, position 1. */
    void reset() noexcept;

    /** Writes numOutput samples, reading speedRatio input samples for each
        from input (then silence once numInputAvailable are used). Returns
        the number of input samples used, as JUCE's does without wrapping. */
    int process (double speedRatio, const float* input, float* output, int numOutput, int numInputAvailable) noexcept;

private:
    static float valueAtOffset (const float* inputs, float offset, int index) noexcept;

    static constexpr int memorySize = 5;

    float lastInputSamples[memorySize] {};
    double subSamplePos = 1.0;
    int indexBuffer = 0;
};
