#pragma once

#include <functional>

/** Runs an action once each time a cyclic position enters [0, 0.5).

    Threads: update() from one thread at a time (the tracker's timer, or the
    audio thread for the metronome). The action is set once at construction;
    calling update() allocates nothing.
*/
class PhaseTrigger final
{
public:
    explicit PhaseTrigger (std::function<void()> actionToRun) : action (std::move (actionToRun)) {}

    void update (double position)
    {
        if (position < 0.5)
        {
            if (! latched)
            {
                if (enabled && action)
                    action();

                latched = true;
            }
        }
        else
        {
            latched = false;
        }
    }

    bool enabled = true;
    bool latched = false;

private:
    std::function<void()> action;
};
