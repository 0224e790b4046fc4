/*
 * Builds the preferences window: one side bar button per entry of pageNames and a content area
 * that shows one page at a time. A button click calls showPage, which swaps the content area's
 * child; componentChildrenChanged then sizes the new page to fill the area. The pages are members
 * built once, so switching pages or hiding the window keeps their state.
 */
#include "PreferencesComponent.h"

#include "UpdaterDialogs.h"
#include "WindowPlacement.h"

const juce::StringArray& PreferencesComponent::pageNames()
{
    // The order must match the Page enum, as indices into this list are used as page numbers.
    static const juce::StringArray names { "Quick Start", "General", "Audio", "Link", "Art-Net", "MIDI", "OSC", "Timing", "Update" };
    return names;
}

PreferencesComponent::PreferencesComponent (Services services)
    : linkPage (services.preferences.getExchange()),
      midiPage (services.preferences.getExchange(), services.midi),
      generalPage (services.preferences.getExchange()),
      audioPage (services.deviceManager, &services.preferences),
      artNetPage (services.preferences.getExchange()),
      oscPage (services.preferences.getExchange()),
      timingPage (services.preferences.getExchange()),
      updatePage (UpdaterDialogs::createUpdater())
{
    // Set before any child is added, so every page and button inherits the settings look.
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    addAndMakeVisible (contentArea);
    contentArea.addComponentListener (this);

    for (const auto& name : pageNames())
    {
        auto* button = sideBar.add (std::make_unique<SideBarButton> (name));
        // The index is looked up by name at each click.
        button->onClick = [this, name] { showPage (pageNames().indexOf (name)); };
        addAndMakeVisible (button);
    }

    // Sizing first gives the content area its bounds, so the first page is sized correctly when it
    // is added below.
    setSize (800, 600);
    sideBar[0]->setToggleState (true, juce::dontSendNotification);
    contentArea.addAndMakeVisible (quickStartPage);
}

PreferencesComponent::~PreferencesComponent()
{
    // The listener is removed first, so taking the pages out does not call back into a window
    // being destroyed.
    contentArea.removeComponentListener (this);
    contentArea.removeAllChildren();
    setLookAndFeel (nullptr);
}

juce::Component& PreferencesComponent::page (int index)
{
    switch (index)
    {
        case general: return generalPage;
        case audio:   return audioPage;
        case link:    return linkPage;
        case artNet:  return artNetPage;
        case midi:    return midiPage;
        case osc:     return oscPage;
        case timing:  return timingPage;
        case update:  return updatePage;
        // Quick start, and any index outside the enum.
        default:      return quickStartPage;
    }
}

void PreferencesComponent::show()
{
    WindowPlacement::showCentred (*this);
}

void PreferencesComponent::showPage (int index)
{
    // A click on the current page and out-of-range indices change nothing.
    if (index == currentPage || ! juce::isPositiveAndBelow (index, (int) numPages))
        return;

    sideBar[currentPage]->setToggleState (false, juce::dontSendNotification);
    sideBar[index]->setToggleState (true, juce::dontSendNotification);
    currentPage = index;

    for (int i = contentArea.getNumChildComponents(); --i >= 0;)
        contentArea.removeChildComponent (i);

    contentArea.addAndMakeVisible (page (index));
}

void PreferencesComponent::componentChildrenChanged (juce::Component& component)
{
    // The window has a fixed size, so the page is sized once, as it arrives.
    if (&component == &contentArea && contentArea.getNumChildComponents() == 1)
        contentArea.getChildComponent (0)->setBounds (contentArea.getLocalBounds());
}

void PreferencesComponent::userTriedToCloseWindow()
{
    // A hidden window must not keep the keyboard focus, or space, Alt+Return
    // and Ctrl+I go nowhere until the main window is clicked.
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();

    setVisible (false);
    removeFromDesktop();
}

void PreferencesComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void PreferencesComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto s = juce::jmin (w, 200);

    auto y = 0, r = h;

    for (auto* button : sideBar)
    {
        const auto step = juce::jmin (r, 50);
        // Each button gets up to 50 px with 1 px clear above and below, so it is 48 px tall; once
        // the height runs out, the rest are zero tall.
        button->setBounds (0, y + 1, w < 1 ? 0 : s, juce::jmax (0, step - 2));
        y += step;
        r -= step;
    }

    // At 800 by 600 this is 230, 30, 540 by 540.
    contentArea.setBounds (s + 30, 30, juce::jmax (0, w - s - 60), juce::jmax (0, h - 60));
}
