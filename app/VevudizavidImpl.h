#pragma once

#include "AudioDeviceRecovery.h"
#include "AudioPath.h"
#include "LinkOutput.h"
#include "LookAndFeel_BT.h"
#include "AudioFilePlayerComponent.h"
#include "ColorReceiver.h"
#include "MainComponent.h"
#include "Metronome.h"
#include "OscInput.h"
#include "PreferencesComponent.h"
#include "SessionAudioDevices.h"
#include "ValueExchange.h"
#include "ValueLimits.h"

#include "BeatClock.h"
#include "Clock.h"
#include "RealtimeTracker.h"
#include "TapActions.h"
#include "TapTempo.h"
#include "TrackerSettings.h"
#include "Updater.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <memory>

class MidiManager;
class Preferences;

/** The session: owns the audio device, the tracker, the beat clock and the tap
    tempo, runs the audio path into the tracker and holds the commands that
    every TAP and RESYNC ends in, whatever its source.

    It needs no window and no display, and runs silent without an audio device.

    Threads:
    - construction, destruction, commands, valueChanged, OSC and device change
      messages, resetPhase: [message thread]
    - getNextAudioBlock: [audio thread] hands the block to the AudioPath
    - prepareToPlay, releaseResources: [the thread that starts or stops the device]
*/
class VevudizavidImpl final : public juce::ApplicationCommandTarget,
                              public juce::AudioSource,
                              public juce::ChangeListener,
                              public ValueExchange::Participant,
                              public juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    enum CommandIDs
    {
        tapTempoCommand = 0x300000,
        resyncCommand = 0x300001,
        showPreferencesCommand = 0x300002,
        doubleTempoCommand = 0x300003,
        halfTempoCommand = 0x300004
    };

    explicit VevudizavidImpl (const ClockSource& clock = MonotonicClock::instance());
    ~VevudizavidImpl() override;

    // ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // AudioSource
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueChanged (juce::String name, juce::var value) override;
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void oscBundleReceived (const juce::OSCBundle&) override {}

    /** RESYNC: the current moment becomes the first beat of its bar, here and
        in the Link session. */
    void resetPhase();

    /** Off: drops the peer handler first, then leaves the Link session. */
    void setLinkEnabled (bool enabled);

    /** The windows a host can show: 0 the main component, 1 the preferences,
        2 the audio file player. */
    enum WindowType
    {
        mainWindowType = 0,
        preferencesWindowType = 1,
        filePlayerWindowType = 2
    };

    /** Puts the window's component on the desktop (title bar, close button,
        task bar entry) inside `nativeParent` (or free when null), in front
        with the focus, centred; returns its native handle, or null for an
        unknown type. [message thread] */
    void* showWindow (void* nativeParent, int type);

    /** Takes the component off the desktop; it lives on in the session. [message thread] */
    void hideWindow (int type);

    /** The component of a window type, or null. [message thread] */
    juce::Component* getWindowComponent (int type) noexcept;

    /** Runs a command as a key, a button, MIDI or OSC would. */
    bool invoke (juce::CommandID commandID);

    juce::ApplicationCommandManager& getCommandManager() noexcept { return *commandManager; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    BeatClock& getBeatClock() noexcept { return beatClock; }
    RealtimeTracker& getTracker() noexcept { return *tracker; }
    Metronome& getMetronome() noexcept { return metronome; }
    LinkOutput& getLinkOutput() noexcept { return linkOutput; }
    const ClockSource& getClock() const noexcept { return clock; }
    LookAndFeel_BT& getLookAndFeel() noexcept { return lookAndFeel; }

    /** The main window's content; it runs the frame timer with or without a window. */
    MainComponent& getMainComponent() noexcept { return *mainComponent; }

    /** The audio file player; what it plays joins the input before the tracker. */
    AudioFilePlayerComponent& getFilePlayer() noexcept { return *filePlayer; }

    /** The preferences window's content; created hidden, shown by "Preferences". */
    PreferencesComponent& getPreferencesComponent() noexcept { return *preferencesComponent; }

    /** Brings the audio device back when its server returns. */
    const AudioDeviceRecovery& getDeviceRecovery() const noexcept { return *deviceRecovery; }

    /** The audio thread's work: routing, file player, tracker, level, gain. */
    AudioPath& getAudioPath() noexcept { return *audioPath; }

    /** The engine settings every tracker in the process shares. */
    static std::shared_ptr<const TrackerSettings> getEngineSettings();

private:
    void openAudioDevice();
    void createWindowContents();

    const ClockSource& clock;

    // First, so it is the last to go: every component paints with it.
    LookAndFeel_BT lookAndFeel;

    SessionAudioDevices deviceManager;
    std::unique_ptr<AudioDeviceRecovery> deviceRecovery;
    juce::AudioSourcePlayer trackerPlayer;
    juce::AudioSourcePlayer metronomePlayer;
    Metronome metronome; // given the clock's address before the clock is built; uses it only later
    BeatClock beatClock;
    LinkOutput linkOutput { beatClock, clock };
    std::unique_ptr<RealtimeTracker> tracker;
    std::unique_ptr<AudioPath> audioPath;
    std::unique_ptr<TapActions> tapActions;
    TapTempo tapTempo;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<ColorReceiver> colorReceiver;

    // The two ends as they arrived; the tracker gets the range made of both
    // (ValueLimits::autoTempoRange), whichever came first.
    double autoTempoMinimum = ValueLimits::autoTempoDefaultMinimum;
    double autoTempoMaximum = ValueLimits::autoTempoDefaultMaximum;

    // The process-wide stores, created by the session in its constructor and
    // handed to everything below it.
    Preferences* preferences = nullptr;
    MidiManager* midiManager = nullptr;

    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<PreferencesComponent> preferencesComponent;
    std::unique_ptr<AudioFilePlayerComponent> filePlayer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VevudizavidImpl)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VevudizavidImpl)
};
