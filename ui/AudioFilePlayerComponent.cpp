/*
 * Wraps a juce::AudioTransportSource in a window component. load opens a local file through the
 * format manager, hands the reader to the transport at the file's own sample rate and points the
 * thumbnail view at the same URL. The audio device pulls samples through the AudioSource
 * overrides, which forward to the transport. The buttons, the thumbnail's drop messages and the
 * file chooser all lead back to load or startOrStop. The zoom slider is owned here but moves the
 * thumbnail's visible range through its value-change callback.
 */
#include "AudioFilePlayerComponent.h"

namespace
{
    constexpr int margin = 4;
    constexpr int controlsHeight = 145; // zoom row, "Choose Audio File..." and "Play/Stop"
    constexpr int zoomRowHeight = 25;
    constexpr int zoomLabelWidth = 50;
    constexpr int playStopHeight = 60;

    const juce::Colour playStopColour { 0xFF79ED7F };

    const juce::String chooserTitle { "Select an audio file..." };
    const juce::String chooserPatterns { "*.wav;*.mp3;*.aif" };
}

AudioFilePlayerComponent::AudioFilePlayerComponent (juce::ApplicationCommandManager* commandManager)
{
    formatManager.registerBasicFormats();
    // Started before any file is loaded, since every transport source set in load reads ahead on
    // this thread.
    thread.startThread (juce::Thread::Priority::normal);

    addAndMakeVisible (chooseFileButton);
    chooseFileButton.addListener (this);

    thumbnail = std::make_unique<AudioThumbnailComponent> (formatManager, transportSource, zoomSlider);
    addAndMakeVisible (*thumbnail);
    thumbnail->addChangeListener (this);

    addAndMakeVisible (zoomLabel);
    zoomLabel.setFont (juce::Font (15.0f, juce::Font::plain));
    zoomLabel.setJustificationType (juce::Justification::centredRight);
    zoomLabel.setEditable (false, false, false);
    zoomLabel.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    zoomLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);

    addAndMakeVisible (zoomSlider);
    zoomSlider.setRange (0.0, 1.0);
    // A skew above 1 gives more of the slider's travel to the upper values, where the visible
    // window is shortest.
    zoomSlider.setSkewFactor (2.0);
    zoomSlider.onValueChange = [this] { thumbnail->setZoomFactor (zoomSlider.getValue()); };

    addAndMakeVisible (startStopButton);
    startStopButton.setColour (juce::TextButton::buttonColourId, playStopColour);
    startStopButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    startStopButton.addListener (this);

    // TAP and RESYNC keep working while the operator works in this window.
    setWantsKeyboardFocus (true);

    if (commandManager != nullptr)
        addKeyListener (commandManager->getKeyMappings());
}

// Members are destroyed in reverse order, so the thumbnail, declared after the transport it refers
// to, goes first.
AudioFilePlayerComponent::~AudioFilePlayerComponent()
{
    // The transport lets go of the reader source before that is destroyed;
    // the read-ahead thread stops with its member.
    transportSource.setSource (nullptr);
    thumbnail->removeChangeListener (this);
    startStopButton.removeListener (this);
    chooseFileButton.removeListener (this);
}

void AudioFilePlayerComponent::load (const juce::URL& url)
{
    transportSource.stop();
    // The transport is detached before readerSource is reset, so it never holds a pointer to a
    // destroyed source.
    transportSource.setSource (nullptr);
    readerSource.reset();

    // Only local files: the player never reads from the network.
    if (url.isLocalFile())
    {
        if (auto* reader = formatManager.createReaderFor (url.getLocalFile()))
        {
            const auto fileSampleRate = reader->sampleRate;
            readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
            // Passing the file's rate lets the transport resample it to the device rate given in
            // prepareToPlay.
            transportSource.setSource (readerSource.get(), readAheadSamples, &thread, fileSampleRate);
            // currentURL changes only on success: after a failed load, hasFile is false but
            // getCurrentURL still returns the previous file.
            currentURL = url;
        }
    }

    // The zoom is reset without notification, so no setZoomFactor runs against the old file.
    // setURL then shows the whole new file, or an empty view.
    zoomSlider.setValue (0.0, juce::dontSendNotification);
    thumbnail->setURL (url);
}

void AudioFilePlayerComponent::play()
{
    transportSource.setPosition (0.0);
    transportSource.start();
}

void AudioFilePlayerComponent::startOrStop()
{
    if (transportSource.isPlaying())
        transportSource.stop();
    else
        play();
}

void AudioFilePlayerComponent::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    transportSource.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void AudioFilePlayerComponent::releaseResources()
{
    transportSource.releaseResources();
}

void AudioFilePlayerComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    transportSource.getNextAudioBlock (info);
}

void AudioFilePlayerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AudioFilePlayerComponent::resized()
{
    auto inner = getLocalBounds().reduced (margin);
    auto controls = inner.removeFromBottom (controlsHeight);
    thumbnail->setBounds (inner);

    auto zoomRow = controls.removeFromTop (zoomRowHeight);
    zoomLabel.setBounds (zoomRow.removeFromLeft (zoomLabelWidth));
    zoomSlider.setBounds (zoomRow);

    // Of the 145-pixel strip, 25 go to the zoom row and 60 to Play/Stop, leaving 60 for the
    // chooser button.
    startStopButton.setBounds (controls.removeFromBottom (playStopHeight));
    chooseFileButton.setBounds (controls);
}

void AudioFilePlayerComponent::buttonClicked (juce::Button* button)
{
    if (button == &startStopButton)
        startOrStop();
    else if (button == &chooseFileButton)
        chooseFile();
}

void AudioFilePlayerComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The thumbnail broadcasts after a file drop, so this loads the dropped file.
    if (source == thumbnail.get())
        load (thumbnail->getLastDroppedFile());
}

void AudioFilePlayerComponent::chooseFile()
{
    // One chooser at a time: a second launch while one is open would close it.
    if (fileChooserOpen)
        return;

    if (fileChooser == nullptr)
        fileChooser = std::make_unique<juce::FileChooser> (chooserTitle, juce::File(),
                                                           chooserPatterns.isEmpty() ? juce::String ("*") : chooserPatterns);

    fileChooserOpen = true;
    // The SafePointer becomes null if this component is deleted while the chooser is open, so the
    // callback then touches nothing.
    juce::Component::SafePointer<AudioFilePlayerComponent> safeThis (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser) {
        if (safeThis == nullptr)
            return;

        safeThis->fileChooserOpen = false;
        const auto results = chooser.getURLResults();

        // A cancelled chooser gives no results and leaves the current file loaded.
        if (! results.isEmpty())
            safeThis->load (results.getReference (0));
    });
}

void AudioFilePlayerComponent::userTriedToCloseWindow()
{
    // The hidden window must not keep the keyboard focus from the main window.
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();

    removeFromDesktop();
}
