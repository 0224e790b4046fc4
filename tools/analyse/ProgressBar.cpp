/*
 * Draws a one-line text progress bar on standard error for a long analysis. wanted decides whether
 * the bar is worth showing, the constructor disables it for an empty stream, update redraws only
 * when the whole percentage changes, and finish erases the line once anything has been drawn.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

ProgressBar::ProgressBar (std::int64_t totalFrames, double sampleRate, bool shouldDraw) noexcept
    : total (totalFrames), rate (sampleRate), enabled (shouldDraw && totalFrames > 0)
{
}

bool ProgressBar::wanted (double durationSeconds)
{
    return durationSeconds >= 60.0 && isatty (STDERR_FILENO) != 0;
}

void ProgressBar::update (std::int64_t framesDone)
{
    if (! enabled)
        return;

    // Integer percent: 661500 of 1323000 frames gives 50. Because update returns early when
    // disabled, total is positive here.
    const auto percent = (int) (framesDone * 100 / total);

    // Redraw only when the figure changes: a terminal write per block would
    // cost more than the analysis.
    if (percent == lastPercent)
        return;

    lastPercent = percent;

    constexpr int width = 40;
    char bar[width + 1];
    const auto filled = percent * width / 100;

    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';

    bar[width] = '\0';
    std::fprintf (stderr, "\r[%s] %3d%%  %.1f / %.1f s", bar, percent,
                  (double) framesDone / rate, (double) total / rate);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (! enabled || lastPercent < 0)
        return;

    std::fprintf (stderr, "\r%*s\r", 80, "");
    std::fflush (stderr);
}
