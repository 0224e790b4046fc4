#include "WindowPlacement.h"

void WindowPlacement::showCentred (juce::Component& component, void* nativeParent)
{
    // Centred before the native window exists too: a window manager places a
    // new window where it likes unless it is created with its position.
    component.setCentreRelative (0.5f, 0.5f);

    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar
                                | juce::ComponentPeer::windowHasTitleBar
                                | juce::ComponentPeer::windowHasCloseButton,
                            nativeParent);
    component.toFront (true);
    component.setCentreRelative (0.5f, 0.5f);
    component.setVisible (true);
}
