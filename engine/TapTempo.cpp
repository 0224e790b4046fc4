/*
 * Collects tap times into a sequence, which a pause longer than sequenceGapSeconds restarts, and
 * keeps only the last five. From the fifth tap on, every tap yields the median of seven
 * beat-length estimates; that tempo goes to the tempo listeners, and the reset listeners run after
 * them. The reset listeners also run whenever a new sequence begins.
 */
#include "TapTempo.h"

#include "Diagnostics.h"

#include <algorithm>
#include <array>

TapTempo::TapTempo (const ClockSource& c) : clock (c) {}

void TapTempo::addTempoListener (std::function<void (double)> listener)
{
    tempoListeners.push_back (std::move (listener));
}

void TapTempo::addResetListener (std::function<void()> listener)
{
    resetListeners.push_back (std::move (listener));
}

void TapTempo::tap()
{
    tapAt (clock.nowSeconds());
}

void TapTempo::tapAt (double now)
{
    // lastTapTime starts at 0, so a first tap made more than 2 s into the clock's time also fires
    // the reset listeners.
    if (now - lastTapTime > sequenceGapSeconds)
    {
        taps.clear();

        for (auto& listener : resetListeners)
            listener();
    }

    // The deque is trimmed to four, so it holds at most five taps after the push.
    while (taps.size() > tapsCounted - 1)
        taps.pop_front();

    taps.push_back (now);

    EngineDiagnostics::stream() << "tapCount " << taps.size() << std::endl;

    if (taps.size() > tapsCounted - 1)
    {
        const auto t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3], t4 = taps[4];

        // Single, double and triple spans, so one stray tap moves only some of them.
        std::array<double, 7> beatLengths { t1 - t0, (t3 - t0) / 3, t2 - t1, (t3 - t1) / 2,
                                            (t4 - t1) / 3, (t4 - t2) / 2, t4 - t3 };

        // After nth_element, the fourth of the seven is the median; a median beat length of 0.5 s
        // gives 120 BPM.
        std::nth_element (beatLengths.begin(), beatLengths.begin() + 3, beatLengths.end());
        const auto tempo = 60.0 / beatLengths[3];

        for (auto& listener : tempoListeners)
            listener (tempo);

        for (auto& listener : resetListeners)
            listener();
    }

    lastTapTime = now;
}
