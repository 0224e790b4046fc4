#include "VevudizavidImpl.h"

#include "MidiManager.h"
#include "Preferences.h"

namespace
{
    // The process-wide engine settings, built once from the built-in document.
    std::shared_ptr<const TrackerSettings> engineSettings;

    int highestBit (std::uint64_t mask)
    {
        int highest = -1;

        for (int i = 0; i < 64; ++i)
            if ((mask >> i) & 1u)
                highest = i;

        return highest;
    }

    std::uint64_t lowBits (const juce::BigInteger& channels)
    {
        // Devices with more than 64 channels route their first 64.
        return (std::uint64_t) channels.getBitRangeAsInt (0, 32)
             | ((std::uint64_t) (std::uint32_t) channels.getBitRangeAsInt (32, 32) << 32);
    }
}

std::shared_ptr<const TrackerSettings> VevudizavidImpl::getEngineSettings()
{
    return engineSettings;
}

VevudizavidImpl::VevudizavidImpl (const ClockSource& clockSource)
    : clock (clockSource),
      metronome (beatClock, clockSource),
      tapTempo (clockSource)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Engine settings, then the tracker.
    if (engineSettings == nullptr)
        engineSettings = TrackerSettings::createBuiltIn();

    tracker = std::make_unique<RealtimeTracker> (beatClock, engineSettings, clock);

    // Commands.
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    commandManager->registerAllCommandsForTarget (this);
    commandManager->setFirstCommandTarget (this);

    // The store joins the exchange first, on first use; the session second.
    Preferences::getInstance()->getExchange().join (*this);

    // The MIDI manager joins before the stored values are replayed, so stored
    // mappings and devices reach it (a mappable button may have created it).
    if (auto* midi = MidiManager::getInstance(); midi->exchange == nullptr)
        Preferences::getInstance()->getExchange().join (*midi);

    deviceManager.addChangeListener (this);
    openAudioDevice();
    createWindowContents();

    // Both players start: the device sums the click with the routed input.
    deviceManager.addAudioCallback (&trackerPlayer);
    deviceManager.addAudioCallback (&metronomePlayer);
    metronomePlayer.setSource (&metronome);
    trackerPlayer.setSource (this);

    lookAndFeel.setColour (OstraColourIds::dialogBackgroundColourId,
                           preferencesComponent->findColour (juce::ComboBox::backgroundColourId));

    addTapListeners();

    // Link reports the peer count from its own thread.
    linkOutput.setPeersChangedHandler ([&page = preferencesComponent->getLinkPage()] (std::size_t count)
    {
        page.setPeerCount (count);
    });

    if (auto* osc = OscInput::getInstance())
        osc->addListener (this);

    // The silent check waits for the message loop to run.
    juce::MessageManager::callAsync ([session = juce::WeakReference<VevudizavidImpl> (this)]
    {
        if (session != nullptr)
            session->updater.checkForUpdates (true);
    });

    Preferences::getInstance()->replayStoredValues();

    // Link joins unless the settings say it is off.
    auto* settings = Preferences::getInstance()->getUserSettings();

    if (settings == nullptr || ! settings->containsKey (ValueNames::linkOutput)
        || settings->getValue (ValueNames::linkOutput).getIntValue() != 0)
        linkOutput.enable (true);

    preferencesComponent->getLinkPage().applyStartUpState();
}

VevudizavidImpl::~VevudizavidImpl()
{
    // Leave the Link session before anything else goes.
    setLinkEnabled (false);

    deviceManager.removeAudioCallback (&trackerPlayer);
    deviceManager.removeAudioCallback (&metronomePlayer);
    trackerPlayer.setSource (nullptr);
    metronomePlayer.setSource (nullptr);
    deviceManager.removeChangeListener (this);

    mainComponent.reset();
    preferencesComponent.reset();
    filePlayer.reset();

    commandManager.reset();
    engineSettings.reset();

    OscInput::deleteInstance();
    Preferences::deleteInstance();
    MidiManager::deleteInstance();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void VevudizavidImpl::openAudioDevice()
{
    std::unique_ptr<juce::XmlElement> stored;

    if (auto* settings = Preferences::getInstance()->getUserSettings())
        if (settings->containsKey (ValueNames::audioDeviceSettings))
            if (auto xml = settings->getXmlValue (ValueNames::audioDeviceSettings); xml != nullptr && xml->hasTagName ("DEVICESETUP"))
                stored = std::move (xml);

    // Whatever could be opened, or nothing: the error text is not reported here.
    deviceManager.initialise (2, 2, stored.get(), true, {}, nullptr);
}

void VevudizavidImpl::createWindowContents()
{
    MainComponent::Sources sources;
    sources.level = &inputLevel;
    sources.beatClock = &beatClock;
    sources.trackingState = [this] { return tracker->getTrackingState(); };
    sources.clock = &clock;

    mainComponent = std::make_unique<MainComponent> (sources,
                                                     MainComponent::Commands { commandManager.get(), tapTempoCommand,
                                                                               resyncCommand, showPreferencesCommand },
                                                     &Preferences::getInstance()->getExchange());

    filePlayer = std::make_unique<AudioFilePlayerComponent> (commandManager.get());
    filePlayer->setSize (600, 400);

    preferencesComponent = std::make_unique<PreferencesComponent> (deviceManager);
    colorReceiver = std::make_unique<ColorReceiver> (*preferencesComponent);
}

void VevudizavidImpl::addTapListeners()
{
    tapTempo.addTempoListener ([this] (double bpm)
    {
        beatClock.setTempo (bpm, clock.nowSeconds());
        tracker->clearTempoHistories();
        tracker->clearBeatHistories();
    });

    tapTempo.addResetListener ([this]
    {
        tracker->restartBeatTracking();
        beatClock.resyncToBeat (clock.nowSeconds());
    });
}

//==============================================================================
juce::ApplicationCommandTarget* VevudizavidImpl::getNextCommandTarget()
{
    return nullptr;
}

void VevudizavidImpl::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ tapTempoCommand, resyncCommand, showPreferencesCommand });
}

void VevudizavidImpl::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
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

        default:
            break;
    }
}

bool VevudizavidImpl::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case tapTempoCommand:
            tapTempo.tap();
            return true;

        case resyncCommand:
            // Followers of the MIDI clock restart their bar with ours.
            if (auto* midi = MidiManager::getInstanceWithoutCreating())
                if (auto* midiClock = midi->clock())
                    midiClock->sendStart();

            resetPhase();
            return true;

        case showPreferencesCommand:
            preferencesComponent->show();
            return true;

        default:
            return false;
    }
}

juce::Component* VevudizavidImpl::getWindowComponent (int type) noexcept
{
    switch (type)
    {
        case mainWindowType:         return mainComponent.get();
        case preferencesWindowType:  return preferencesComponent.get();
        case filePlayerWindowType:   return filePlayer.get();
        default:                     return nullptr;
    }
}

void* VevudizavidImpl::showWindow (void* nativeParent, int type)
{
    auto* component = getWindowComponent (type);

    if (component == nullptr)
        return nullptr;

    // Centred before the native window exists too, so a window manager keeps the position.
    component->setCentreRelative (0.5f, 0.5f);
    component->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar
                             | juce::ComponentPeer::windowHasTitleBar
                             | juce::ComponentPeer::windowHasCloseButton,
                             nativeParent);
    component->toFront (true);
    component->setCentreRelative (0.5f, 0.5f);
    component->setVisible (true);
    return component->getWindowHandle();
}

void VevudizavidImpl::hideWindow (int type)
{
    if (auto* component = getWindowComponent (type))
    {
        if (component->hasKeyboardFocus (true))
            component->giveAwayKeyboardFocus();

        component->removeFromDesktop();
    }
}

bool VevudizavidImpl::invoke (juce::CommandID commandID)
{
    return perform (InvocationInfo (commandID));
}

void VevudizavidImpl::resetPhase()
{
    const auto now = clock.nowSeconds();
    beatClock.resyncToBar (now);
    linkOutput.alignBarStart (now);
}

void VevudizavidImpl::setLinkEnabled (bool enabled)
{
    if (! enabled)
        linkOutput.setPeersChangedHandler ({});

    linkOutput.enable (enabled);
}

//==============================================================================
void VevudizavidImpl::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    Routing r;

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        tracker->setInputLatency (device->getInputLatencyInSamples());
        metronome.setOutputLatency (device->getOutputLatencyInSamples());
        r = Routing::fromChannels (device->getActiveInputChannels(), device->getActiveOutputChannels());
    }

    routing = r;
    filePlayerBuffer.setSize (2, samplesPerBlockExpected);
    filePlayer->prepareToPlay (samplesPerBlockExpected, sampleRate);
    tracker->prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void VevudizavidImpl::releaseResources()
{
    tracker->releaseResources();
    filePlayer->releaseResources();
}

void VevudizavidImpl::mixFilePlayer (const juce::AudioSourceChannelInfo& info) noexcept
{
    // A stopped player adds silence, so it is asked only while it plays and
    // for the one block that fades it out: live use never enters its lock.
    const auto playing = filePlayer->getTransport().isPlaying();

    if (! playing && ! filePlayerWasPlaying)
        return;

    filePlayerWasPlaying = playing;

    // Only a block longer than the device announced reallocates.
    if (filePlayerBuffer.getNumSamples() != info.numSamples || filePlayerBuffer.getNumChannels() != 2)
        filePlayerBuffer.setSize (2, info.numSamples, false, false, true);

    filePlayer->getNextAudioBlock (juce::AudioSourceChannelInfo (&filePlayerBuffer, 0, info.numSamples));

    for (int c = 0; c < juce::jmin (info.buffer->getNumChannels(), 2); ++c)
        info.buffer->addFrom (c, info.startSample, filePlayerBuffer, c, 0, info.numSamples);
}

VevudizavidImpl::Routing VevudizavidImpl::Routing::fromChannels (const juce::BigInteger& activeInputs,
                                                                 const juce::BigInteger& activeOutputs)
{
    Routing r;
    r.inputs = lowBits (activeInputs);
    r.outputs = lowBits (activeOutputs);
    r.highestInput = highestBit (r.inputs);
    r.highestOutput = highestBit (r.outputs);

    for (int i = 0; i < 64; ++i)
        r.numInputs += (int) ((r.inputs >> i) & 1u);

    return r;
}

void VevudizavidImpl::routeChannels (const juce::AudioSourceChannelInfo& info, const Routing& routing) noexcept
{
    auto& buffer = *info.buffer;
    const auto numChannels = buffer.getNumChannels();

    if (routing.numInputs == 0)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    // Device channel numbers index block channels; a device channel with no
    // block channel behind it is left out, so nothing is read or written
    // outside the block.
    const auto lastOutput = std::min (routing.highestOutput, numChannels - 1);

    for (int l = 0; l <= lastOutput; ++l)
    {
        if (routing.numInputs == 1)
        {
            if (l != 0)
                buffer.copyFrom (l, info.startSample, buffer, 0, info.startSample, info.numSamples);

            continue;
        }

        if (((routing.outputs >> l) & 1u) == 0)
        {
            if (! buffer.hasBeenCleared())
                buffer.clear (l, info.startSample, info.numSamples);

            continue;
        }

        const auto d = l % (routing.highestInput + 1);

        if (((routing.inputs >> d) & 1u) != 0 && d != l && d < numChannels)
            buffer.copyFrom (l, info.startSample, buffer, d, info.startSample, info.numSamples);
    }
}

void VevudizavidImpl::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedNoDenormals noDenormals;

    routeChannels (info, routing);
    mixFilePlayer (info);
    tracker->getNextAudioBlock (info);

    inputLevel.store (updateInputLevel (inputLevel.load (std::memory_order_relaxed), *info.buffer),
                      std::memory_order_relaxed);

    auto& buffer = *info.buffer;
    buffer.applyGain (0, buffer.getNumSamples(), outputGain.load (std::memory_order_relaxed));
}

float VevudizavidImpl::updateInputLevel (float level, const juce::AudioBuffer<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();

    if (numChannels == 0)
        return 0.0f;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        auto acc = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            acc = (std::abs (block.getSample (c, i)) + acc) / (float) numChannels;

            if (acc > level)
                level = acc;
            else if (level > 0.001f)
                level = level * 0.99992f;
            else
                level = 0.0f;
        }
    }

    return level;
}

//==============================================================================
void VevudizavidImpl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;

    // Only settings chosen by the user or restored from the store give a state.
    if (auto state = deviceManager.createStateXml())
    {
        if (auto* preferences = Preferences::getInstance())
        {
            if (auto* settings = preferences->getUserSettings())
            {
                settings->setValue (ValueNames::audioDeviceSettings, state.get());
                preferences->saveIfNeeded();
            }
        }
    }
}

void VevudizavidImpl::valueChanged (juce::String name, juce::var value)
{
    if (name == ValueNames::outputVolume)
        outputGain.store ((float) (double) value);
    else if (name == ValueNames::driverErrorCompensation)
        tracker->setDriverErrorCompensation ((int) value);
    else if (name == ValueNames::metronomeVolume)
        metronome.setVolume ((float) (double) value);
    else if (name == ValueNames::latencyCompensation)
        linkOutput.setLatencyCompensationMs ((double) value);
    else if (name == ValueNames::linkOutput)
        linkOutput.enable ((bool) value);
    else if (name == ValueNames::autoTempo)
        tracker->setAutoTempo (value.toString() == "1");
    else if (name == ValueNames::keepOnTop && mainComponent != nullptr)
        mainComponent->getTopLevelComponent()->setAlwaysOnTop ((bool) value);
}

void VevudizavidImpl::oscMessageReceived (const juce::OSCMessage& message)
{
    switch (OscInput::commandFor (message))
    {
        case OscInput::Command::tap:    invoke (tapTempoCommand); break;
        case OscInput::Command::resync: invoke (resyncCommand); break;
        case OscInput::Command::none:   break;
    }
}
