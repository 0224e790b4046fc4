#include "OnsetStrength.h"

#include <algorithm>
#include <cmath>

namespace
{
    // About -100 dB: keeps the log finite in silence, and a noise floor below
    // it makes no onsets.
    constexpr double levelFloor = 1.0e-5;
    constexpr double silenceLevel = 1.0e-4; // per band, about -80 dB
}

OnsetStrength::OnsetStrength()
{
    for (auto& f : frames)
        f.assign ((size_t) capacityFrames, 0.0f);

    levels.assign ((size_t) capacityFrames, 0.0f);
    reset();
}

void OnsetStrength::reset()
{
    for (auto& f : frames)
        std::fill (f.begin(), f.end(), 0.0f);

    std::fill (levels.begin(), levels.end(), 0.0f);
    previousLog.fill (std::log (levelFloor));
    partialSums.fill (0.0);
    newest = capacityFrames - 1;
    numFrames = 0;
    soundFrames = 0;
    quietFrames = 0;
    pendingSamples = 0;
    readPosition = -1;
}

void OnsetStrength::update (const std::array<BandChannel, 3>& bands, double sampleRate)
{
    const auto length = bands[0].getRingLength();

    if (length == 0 || ! (sampleRate > 0.0))
        return;

    if (sampleRate != preparedRate || length != ringLength)
    {
        reset();
        preparedRate = sampleRate;
        ringLength = length;
        hopSamples = std::max (1, (int) std::lround (sampleRate / frameRate));
    }

    const auto writePosition = bands[0].getWritePosition();
    int available = 0;

    if (readPosition < 0)
    {
        // Start a whole history back (the ring starts zeroed, so the part
        // before the first audio reads as silence).
        available = std::min (length - 1, capacityFrames * hopSamples);
        readPosition = (writePosition - available + length) % length;
    }
    else
    {
        available = (writePosition - readPosition + length) % length;

        // The rings restarted (a new device start): more than half a ring "new"
        // means the write position went back, not forward.
        if (available > length / 2)
        {
            reset();
            update (bands, sampleRate);
            return;
        }
    }

    // The rings are stored twice over, so readPosition + i never runs past them.
    for (int i = 0; i < available; ++i)
    {
        const auto at = readPosition + i;

        for (size_t b = 0; b < 3; ++b)
            partialSums[b] += (double) bands[b].sampleAt (at);

        if (++pendingSamples == hopSamples)
        {
            pushFrame (partialSums.data());
            partialSums.fill (0.0);
            pendingSamples = 0;
        }
    }

    readPosition = (readPosition + available) % length;
}

void OnsetStrength::pushFrame (const double* sums)
{
    newest = (newest + 1) % capacityFrames;
    auto total = 0.0;

    for (size_t b = 0; b < 3; ++b)
    {
        const auto mean = sums[b] / hopSamples;
        const auto logLevel = std::log (mean + levelFloor);
        frames[b][(size_t) newest] = (float) std::max (0.0, logLevel - previousLog[b]);
        previousLog[b] = logLevel;
        total += mean;
    }

    levels[(size_t) newest] = (float) total;
    numFrames = std::min (capacityFrames, numFrames + 1);

    // A second of frames at the floor (summed over the bands) ends a sound.
    quietFrames = total < 3.0 * silenceLevel ? quietFrames + 1 : 0;
    soundFrames = quietFrames >= (int) frameRate ? 0 : std::min (capacityFrames, soundFrames + 1);
}
