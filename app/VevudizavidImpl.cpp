/*
 * Builds and runs one beat-tracking session and tears it down in reverse. The constructor goes in
 * a fixed order: it creates the tracker and the objects that hold it, registers this session as
 * the command target, joins the preferences exchange, opens the audio device, builds the window
 * components and attaches the audio players, Link and OSC, and only then replays the stored
 * values. Key presses, OSC messages and direct invoke() calls all end in perform(), which drives
 * tapTempo, tapActions, the MIDI clock and Link. Audio blocks reach audioPath through this session
 * as the tracker player's source, stored values arrive through valueChanged(), and device changes
 * are written back to the user settings.
 */
#include "VevudizavidImpl.h"

#include "MidiManager.h"
#include "Nonblocking.h"
#include "Preferences.h"
#include "UpdaterDialogs.h"
#include "WindowPlacement.h"

namespace
{
    // The process-wide engine settings, built once from the built-in document.
    std::shared_ptr<const TrackerSettings> engineSettings;
}

// Null before the first session is built and again after any session's destructor resets the
// shared pointer.
std::shared_ptr<const TrackerSettings> VevudizavidImpl::getEngineSettings()
{
    return engineSettings;
}

// Every clock-based member is built on the one clockSource, so tracker, metronome, tap tempo and
// Link read the same time.
VevudizavidImpl::VevudizavidImpl (const ClockSource& clockSource)
    : clock (clockSource),
      metronome (beatClock, clockSource),
      tapTempo (clockSource),
      updater (UpdaterDialogs::createUpdater())
{
    // Set before any component exists so each one built below uses it; the destructor clears it
    // only while it is still this one.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Engine settings, then the tracker and the path that feeds it.
    if (engineSettings == nullptr)
        engineSettings = TrackerSettings::createBuiltIn();

    // The tracker must exist first: audioPath and tapActions are built on references to it.
    tracker = std::make_unique<RealtimeTracker> (beatClock, engineSettings, clock);
    audioPath = std::make_unique<AudioPath> (*tracker);
    tapActions = std::make_unique<TapActions> (beatClock, *tracker, clock);

    // Commands.
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    // This session is the only target in the chain, because getNextCommandTarget() returns null,
    // so every key mapping of the five commands ends in perform().
    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);

    // The store joins the exchange first, on first use; the session second.
    preferences = Preferences::getInstance();
    // Joining well before the stored values are replayed at the end of the constructor lets those
    // values reach valueChanged().
    preferences->getExchange().join (*this);
    // Read before any component is created, so the components built below start in the stored
    // colour.
    lookAndFeel.setMainColour (LookAndFeel_BT::storedMainColour (preferences->getUserSettings()));

    // The MIDI manager joins before the stored values are replayed, so stored
    // mappings and devices reach it.
    midiManager = MidiManager::getInstance();

    // A manager whose exchange is already set is not joined a second time.
    if (midiManager->exchange == nullptr)
        preferences->getExchange().join (*midiManager);

    // Added before the device opens, so a change message sent while it opens already reaches
    // changeListenerCallback().
    deviceManager.addChangeListener (this);
    openAudioDevice();
    // Built on the manager once it is open; the destructor removes it before the audio callbacks
    // go.
    deviceRecovery = std::make_unique<AudioDeviceRecovery> (deviceManager);
    // Must come before the colour lookup and the Link handler below, which read
    // preferencesComponent; it also hands the file player's transport to audioPath.
    createWindowContents();

    // Both players start: the device sums the click with the routed input.
    deviceManager.addAudioCallback (&trackerPlayer);
    deviceManager.addAudioCallback (&metronomePlayer);
    metronomePlayer.setSource (&metronome);
    // The tracker player pulls its blocks from this session, whose getNextAudioBlock() passes each
    // one to audioPath.
    trackerPlayer.setSource (this);

    // The dialog background copies the combo box colour that preferencesComponent resolves, so
    // that component must exist by now.
    lookAndFeel.setColour (OstraColourIds::dialogBackgroundColourId,
                           preferencesComponent->findColour (juce::ComboBox::backgroundColourId));

    // perform() taps tapTempo and asks tapActions to double, halve and resync, so the two are
    // joined before any command can arrive.
    tapActions->attachTo (tapTempo);

    // Link reports the peer count from its own thread.
    linkOutput.setPeersChangedHandler ([&page = preferencesComponent->getLinkPage()] (std::size_t count) {
        // The page is captured by reference, so this handler must be dropped before
        // preferencesComponent is deleted; setLinkEnabled(false), the destructor's first step,
        // clears it.
        page.setPeerCount (count);
    });

    // When getInstance() gives null, no OSC command ever reaches oscMessageReceived().
    if (auto* osc = OscInput::getInstance())
        osc->addListener (this);

    // The silent check waits for the message loop to run.
    juce::MessageManager::callAsync ([session = juce::WeakReference<VevudizavidImpl> (this)] {
        // A session destroyed before the message loop runs makes this a no-op instead of a call on
        // freed memory.
        if (session != nullptr)
            session->updater->checkForUpdates (true);
    });

    // Replayed only once every receiver exists: values that come through valueChanged() find
    // audioPath, tracker, metronome, linkOutput and mainComponent ready.
    preferences->replayStoredValues();

    // Link joins unless the settings say it is off.
    auto* settings = preferences->getUserSettings();

    // No settings, no stored key, or any stored value whose integer is not 0 enables Link; only a
    // stored 0 leaves it off here.
    if (settings == nullptr || ! settings->containsKey (ValueNames::linkOutput)
        || settings->getValue (ValueNames::linkOutput).getIntValue() != 0)
        linkOutput.enable (true);

    // Runs last, after the Link state has been decided above.
    preferencesComponent->getLinkPage().applyStartUpState();
}

VevudizavidImpl::~VevudizavidImpl()
{
    // Leave the Link session before anything else goes.
    setLinkEnabled (false);

    // The recovery object goes first, while the device and its callbacks are still in place.
    deviceRecovery.reset();
    deviceManager.removeAudioCallback (&trackerPlayer);
    deviceManager.removeAudioCallback (&metronomePlayer);
    // Sources are cleared only after both players have left the device, so no audio callback reads
    // a source while it is being taken away.
    trackerPlayer.setSource (nullptr);
    metronomePlayer.setSource (nullptr);
    deviceManager.removeChangeListener (this);

    // Components go after the audio has stopped; the Link handler that pointed into
    // preferencesComponent was already dropped at the top.
    mainComponent.reset();
    preferencesComponent.reset();
    filePlayer.reset();

    commandManager.reset();
    // Only the process-wide pointer is reset; the tracker's own shared copy keeps the settings
    // alive until the tracker is destroyed.
    engineSettings.reset();

    // The OSC, preferences and MIDI singletons end with this session, after every component that
    // used them.
    OscInput::deleteInstance();
    Preferences::deleteInstance();
    MidiManager::deleteInstance();

    // Cleared only when the default is still this session's look and feel, so one set by other
    // code stays in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void VevudizavidImpl::openAudioDevice()
{
    // Missing settings, a missing key, unreadable XML or another tag name all leave this null, and
    // initialise() then opens two inputs and two outputs on the default device, as it also does
    // when the stored device cannot open.
    std::unique_ptr<juce::XmlElement> stored;

    if (auto* settings = preferences->getUserSettings())
        if (settings->containsKey (ValueNames::audioDeviceSettings))
            if (auto xml = settings->getXmlValue (ValueNames::audioDeviceSettings); xml != nullptr && xml->hasTagName ("DEVICESETUP"))
                stored = std::move (xml);

    // Whatever could be opened, or nothing: the error text is not reported here.
    deviceManager.initialise (2, 2, stored.get(), true, {}, nullptr);
}

void VevudizavidImpl::createWindowContents()
{
    MainComponent::Sources sources;
    sources.level = &audioPath->getInputLevelSource();
    sources.beatClock = &beatClock;
    // The tracker is read at each call; the lambda captures this, not the tracker.
    sources.trackingState = [this] { return tracker->getTrackingState(); };
    sources.clock = &clock;
    sources.midi = midiManager;
    sources.beatThread = true;

    // The component gets the command manager and the five command IDs, so its keys and buttons go
    // through the manager to perform(), and it joins the same exchange as the stores.
    mainComponent = std::make_unique<MainComponent> (sources,
                                                     MainComponent::Commands { commandManager.get(), tapTempoCommand,
                                                                               resyncCommand, showPreferencesCommand,
                                                                               doubleTempoCommand, halfTempoCommand },
                                                     &preferences->getExchange());

    // A component's name is its window's title.
    filePlayer = std::make_unique<AudioFilePlayerComponent> (commandManager.get());
    filePlayer->setName ("Ostra Player");
    filePlayer->setSize (600, 400);
    // From here on audioPath reads the player's transport, so the player is built before any block
    // is played.
    audioPath->setFilePlayer (&filePlayer->getTransport());

    preferencesComponent = std::make_unique<PreferencesComponent> (
        PreferencesComponent::Services { deviceManager, *preferences, *midiManager });
    preferencesComponent->setName ("Ostra Preferences");

    // Looks the OSC input up on every query without creating it, so the page reports not receiving
    // once the instance is gone.
    preferencesComponent->getOscPage().setInputStatusSource ([] {
        const auto* osc = OscInput::getInstanceWithoutCreating();
        return osc != nullptr && osc->isReceiving();
    });

    // target.getComponent() gives null once preferencesComponent is deleted, so a late colour
    // never reaches a freed component.
    colorReceiver = std::make_unique<ColorReceiver> (
        [target = juce::Component::SafePointer<juce::Component> (preferencesComponent.get())] (juce::Colour colour) {
        LookAndFeel_BT::applyMainColour (target.getComponent(), colour);
    });
}

//==============================================================================
juce::ApplicationCommandTarget* VevudizavidImpl::getNextCommandTarget()
{
    // No further targets: any command this session does not list stays unhandled.
    return nullptr;
}

void VevudizavidImpl::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ tapTempoCommand, resyncCommand, showPreferencesCommand, doubleTempoCommand, halfTempoCommand });
}

void VevudizavidImpl::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // An unknown ID leaves result untouched.
    switch (commandID)
    {
        case tapTempoCommand:
            result.setInfo ("Tap Tempo", "Press space bar to tap tempo", "Control", 0);
            result.addDefaultKeypress (juce::KeyPress::spaceKey, juce::ModifierKeys::noModifiers);
            break;

        case resyncCommand:
            result.setInfo ("Reset", "Press alt-return to reset the phase", "Control", 0);
            result.addDefaultKeypress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier);
            break;

        case showPreferencesCommand:
            result.setInfo ("Preferences", "Opens the preferences", "Control", 0);
            result.addDefaultKeypress ('i', juce::ModifierKeys::ctrlModifier);
            break;

        case doubleTempoCommand:
            result.setInfo ("Double Tempo", "Press the up arrow to double the tempo", "Control", 0);
            result.addDefaultKeypress (juce::KeyPress::upKey, juce::ModifierKeys::noModifiers);
            break;

        case halfTempoCommand:
            result.setInfo ("Half Tempo", "Press the down arrow to halve the tempo", "Control", 0);
            result.addDefaultKeypress (juce::KeyPress::downKey, juce::ModifierKeys::noModifiers);
            break;

        default:
            break;
    }
}

bool VevudizavidImpl::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case tapTempoCommand:
            // The tap goes to tapTempo, which passes it on to tapActions through the attachment
            // made in the constructor.
            tapTempo.tap();
            return true;

        case resyncCommand:
            // Followers of the MIDI clock restart their bar with ours.
            if (auto* midiClock = midiManager->clock())
                midiClock->sendStart();

            // With no MIDI clock only the phase reset happens; with one, Start is sent first.
            resetPhase();
            return true;

        case showPreferencesCommand:
            preferencesComponent->show();
            return true;

        // Out of the clock's tempo range nothing changes, and the command
        // still counts as handled.
        case doubleTempoCommand:
            tapActions->doubleTempo();
            return true;

        case halfTempoCommand:
            tapActions->halfTempo();
            return true;

        default:
            // False tells the caller this ID is not handled here.
            return false;
    }
}

// Maps a window type to its component; null for unknown types and for any component that is not
// built yet or already reset.
juce::Component* VevudizavidImpl::getWindowComponent (int type) noexcept
{
    switch (type)
    {
        case mainWindowType:        return mainComponent.get();
        case preferencesWindowType: return preferencesComponent.get();
        case filePlayerWindowType:  return filePlayer.get();
        default:                    return nullptr;
    }
}

// An unknown type returns null without touching the desktop.
void* VevudizavidImpl::showWindow (void* nativeParent, int type)
{
    auto* component = getWindowComponent (type);

    if (component == nullptr)
        return nullptr;

    // nativeParent may be null, as when the standalone application opens the player.
    WindowPlacement::showCentred (*component, nativeParent);
    return component->getWindowHandle();
}

void VevudizavidImpl::hideWindow (int type)
{
    if (auto* component = getWindowComponent (type))
    {
        // Focus is handed off first, so keys do not go to a component about to leave the desktop.
        if (component->hasKeyboardFocus (true))
            component->giveAwayKeyboardFocus();

        // The component only leaves the desktop and keeps its state, so a later showWindow() shows
        // it again as it was.
        component->removeFromDesktop();
    }
}

bool VevudizavidImpl::invoke (juce::CommandID commandID)
{
    // Calls perform() directly instead of through the command manager, so OSC commands work
    // whatever window holds the focus.
    return perform (InvocationInfo (commandID));
}

void VevudizavidImpl::resetPhase()
{
    // One timestamp for both, so the tracker and Link restart the bar at the same instant.
    const auto now = clock.nowSeconds();
    tapActions->resyncAt (now);
    linkOutput.alignBarStart (now);
}

void VevudizavidImpl::setLinkEnabled (bool enabled)
{
    // Off clears the peer handler before Link stops, so Link's thread no longer calls into the
    // preferences page.
    if (! enabled)
        linkOutput.setPeersChangedHandler ({});

    linkOutput.enable (enabled);
}

//==============================================================================
void VevudizavidImpl::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // With no open device the routing stays default-built and the latencies keep their previous
    // values.
    AudioPath::Routing routing;

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        tracker->setInputLatency (device->getInputLatencyInSamples());
        metronome.setOutputLatency (device->getOutputLatencyInSamples());
        routing = AudioPath::Routing::fromChannels (device->getActiveInputChannels(), device->getActiveOutputChannels());
    }

    // The routing is set before audioPath is prepared for the new block size and rate.
    audioPath->setRouting (routing);
    audioPath->prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void VevudizavidImpl::releaseResources()
{
    audioPath->releaseResources();
}

void VevudizavidImpl::getNextAudioBlock (const juce::AudioSourceChannelInfo& info) OSTRA_NONBLOCKING
{
    // Runs on the audio callback and only forwards the block to audioPath.
    audioPath->getNextAudioBlock (info);
}

//==============================================================================
void VevudizavidImpl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the device manager's own broadcasts are handled.
    if (source != &deviceManager)
        return;

    // Only settings chosen by the user or restored from the store give a state.
    if (auto state = deviceManager.createStateXml())
    {
        if (auto* settings = preferences->getUserSettings())
        {
            // The device state is stored under the same key openAudioDevice() reads at the next
            // start, and saved at once if needed.
            settings->setValue (ValueNames::audioDeviceSettings, state.get());
            preferences->saveIfNeeded();
        }
    }
}

// The stored range must always be one the tracker takes.
static_assert (ValueLimits::autoTempoLowest == RealtimeTracker::minAutoBpm
               && ValueLimits::autoTempoHighest == RealtimeTracker::maxAutoBpm
               && ValueLimits::autoTempoSpan == RealtimeTracker::minAutoSpan);

void VevudizavidImpl::valueChanged (juce::String name, juce::var value)
{
    // Each known name goes to one receiver and unknown names are ignored; numbers arrive as var,
    // hence casts such as (float) (double).
    if (name == ValueNames::outputVolume)
        audioPath->setOutputGain ((float) (double) value);
    else if (name == ValueNames::driverErrorCompensation)
        tracker->setDriverErrorCompensation ((int) value);
    else if (name == ValueNames::metronomeOffset)
        metronome.setOffsetMs ((double) value);
    else if (name == ValueNames::metronomeVolume)
        metronome.setVolume ((float) (double) value);
    else if (name == ValueNames::latencyCompensation)
        linkOutput.setLatencyCompensationMs ((double) value);
    else if (name == ValueNames::linkOutput)
        linkOutput.enable ((bool) value);
    else if (name == ValueNames::oscInputPort)
    {
        // Only changes the port of an existing OSC input; this path never creates one.
        if (auto* osc = OscInput::getInstanceWithoutCreating())
            osc->setPort ((int) (double) value);
    }
    else if (name == ValueNames::autoTempo)
        tracker->setAutoTempo (value.toString() == "1");
    else if (name == ValueNames::beatsPerBar)
        beatClock.setBeatsPerBar ((int) value);
    else if (name == ValueNames::autoTempoMinimum || name == ValueNames::autoTempoMaximum)
    {
        (name == ValueNames::autoTempoMinimum ? autoTempoMinimum : autoTempoMaximum) = (double) value;
        // The changed bound is stored first and the pair then goes through
        // ValueLimits::autoTempoRange, so a minimum arriving before its maximum is combined with
        // the last maximum seen.
        const auto range = ValueLimits::autoTempoRange (autoTempoMinimum, autoTempoMaximum);
        tracker->setAutoTempoRange (range.minimum, range.maximum);
    }
    else if (name == ValueNames::keepOnTop && mainComponent != nullptr)
        mainComponent->getTopLevelComponent()->setAlwaysOnTop ((bool) value);
}

void VevudizavidImpl::oscMessageReceived (const juce::OSCMessage& message)
{
    // OSC commands take the same path as the keys through invoke(); a message that matches no
    // command is dropped.
    switch (OscInput::commandFor (message))
    {
        case OscInput::Command::tap:         invoke (tapTempoCommand); break;
        case OscInput::Command::resync:      invoke (resyncCommand); break;
        case OscInput::Command::doubleTempo: invoke (doubleTempoCommand); break;
        case OscInput::Command::halfTempo:   invoke (halfTempoCommand); break;
        case OscInput::Command::none:        break;
    }
}
