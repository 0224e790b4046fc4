#pragma once

#include "ArtNetSettingsComponent.h"
#include "AudioSettingsComponent.h"
#include "GeneralSettingsComponent.h"
#include "TimingSettingsComponent.h"
#include "LinkSettingsComponent.h"
#include "LookAndFeel_Settings.h"
#include "MidiSettingsComponent.h"
#include "OscSettingsComponent.h"
#include "Preferences.h"
#include "QuickStartComponent.h"
#include "SideBarButton.h"
#include "UpdateComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The preferences window: a side bar of page buttons on the left, one page
    at a time on the right. The session creates it once and keeps it; closing
    the window only hides it, so every page keeps its state.

    Threads: [message thread] only.
*/
class PreferencesComponent final : public juce::Component,
                                   private juce::ComponentListener
{
public:
    enum Page
    {
        quickStart,
        general,
        audio,
        link,
        artNet,
        midi,
        osc,
        timing,
        update,
        numPages
    };

    /** The side bar texts, in page order; each is also its page's key. */
    static const juce::StringArray& pageNames();

    /** What the pages show and change; all of it outlives the window. */
    struct Services
    {
        juce::AudioDeviceManager& deviceManager;
        Preferences& preferences;
        MidiManager& midi;
    };

    explicit PreferencesComponent (Services services);
    ~PreferencesComponent() override;

    /** Puts the window on the desktop (title bar, close button, task bar
        entry), in front with the keyboard focus, centred on the screen. */
    void show();

    void showPage (int index);
    int getCurrentPage() const noexcept { return currentPage; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void userTriedToCloseWindow() override;

    LinkSettingsComponent& getLinkPage() noexcept { return linkPage; }
    MidiSettingsComponent& getMidiPage() noexcept { return midiPage; }
    QuickStartComponent& getQuickStartPage() noexcept { return quickStartPage; }
    GeneralSettingsComponent& getGeneralPage() noexcept { return generalPage; }
    AudioSettingsComponent& getAudioPage() noexcept { return audioPage; }
    ArtNetSettingsComponent& getArtNetPage() noexcept { return artNetPage; }
    OscSettingsComponent& getOscPage() noexcept { return oscPage; }
    TimingSettingsComponent& getTimingPage() noexcept { return timingPage; }
    UpdateComponent& getUpdatePage() noexcept { return updatePage; }

    juce::Component& getContentArea() noexcept { return contentArea; }
    SideBarButton& getSideBarButton (int index) { return *sideBar[index]; }
    LookAndFeel_Settings& getSettingsLookAndFeel() noexcept { return lookAndFeel; }

private:
    void componentChildrenChanged (juce::Component&) override;
    juce::Component& page (int index);

    // First, so it outlives every page that paints with it.
    LookAndFeel_Settings lookAndFeel;

    LinkSettingsComponent linkPage;
    MidiSettingsComponent midiPage;
    QuickStartComponent quickStartPage;
    GeneralSettingsComponent generalPage;
    AudioSettingsComponent audioPage;
    ArtNetSettingsComponent artNetPage;
    OscSettingsComponent oscPage;
    TimingSettingsComponent timingPage;
    UpdateComponent updatePage;

    juce::OwnedArray<SideBarButton> sideBar;
    int currentPage = 0;
    juce::Component contentArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesComponent)
};
