/*
 * Sets the band's biquad coefficients under the spin lock, and sizes the doubled ring for a sample
 * rate before writing restarts at index 0.
 */
#include "BandChannel.h"

#include <cmath>

void BandChannel::setCoefficients (float newB0, float newB1, float newB2, float newA1, float newA2)
{
    const juce::SpinLock::ScopedLockType lock (coefficientLock);
    b0 = newB0;
    b1 = newB1;
    b2 = newB2;
    a1 = newA1;
    a2 = newA2;
}

void BandChannel::setCoefficients (const TrackerSettings::Coefficients& c)
{
    setCoefficients (c[0], c[1], c[2], c[3], c[4]);
}

void BandChannel::prepare (double sampleRate)
{
    // Halves to even: the default rounding mode.
    const auto newLength = (int) std::nearbyint (sampleRate * ringSeconds);

    if (newLength != ringLength)
    {
        // Two copies back to back: at 48 kHz, 1,536,000 samples, so 3,072,000 zeroed floats.
        std::vector<float> (2 * (size_t) newLength, 0.0f).swap (ring);
        ringLength = newLength;
    }

    // Both positions restart together, so the analysers never read from an index left over from
    // the old length.
    pendingWritePosition = 0;
    writePosition.store (0, std::memory_order_release);
}
