#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How Ostra puts a component on the desktop as a window of its own.

    Threads: [message thread] only.
*/
namespace WindowPlacement
{
    /** Puts the component on the desktop (title bar, close button, task bar
        entry) inside `nativeParent` (or free when null), in front with the
        keyboard focus, centred. */
    void showCentred (juce::Component& component, void* nativeParent = nullptr);
}
