#pragma once

#include <cstdint>

/** A one-line progress bar on the standard error stream, redrawn in place.
    Draws nothing when disabled, so callers need no conditions of their own. */
class ProgressBar final
{
public:
    ProgressBar (std::int64_t totalFrames, double sampleRate, bool enabled) noexcept;

    void update (std::int64_t framesDone);

    /** Clears the line so later messages start at the left margin. */
    void finish();

    /** Whether a bar helps here: the standard error is a terminal and the file is long. */
    static bool wanted (double durationSeconds);

private:
    std::int64_t total;
    double rate;
    bool enabled;
    int lastPercent = -1;
};
