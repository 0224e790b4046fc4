#pragma once

#include "AudioThumbnailComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

/** Plays an audio file (WAV, MP3, AIFF) into the program for rehearsal: the
    window content with the waveform, zoom, "Choose Audio File..." and
    "Play/Stop", and the audio source whose output the session mixes into the
    first two input channels before the tracker hears them.

    Threads: the AudioSource calls are [audio thread] (or the device's
    start-up and shut-down); everything else is [message thread]. The file is
    read ahead on the "audio file preview" thread; the transport source guards
    what the two threads share.
*/
class AudioFilePlayerComponent final : public juce::Component,
                                       public juce::Button::Listener,
                                       public juce::ChangeListener,
                                       public juce::AudioSource
{
public:
    /** Samples the transport reads ahead of the play position. */
    static constexpr int readAheadSamples = 32768;

    /** With a command manager, its key mappings (TAP, RESYNC, preferences)
        work while the player has the keyboard focus. */
    explicit AudioFilePlayerComponent (juce::ApplicationCommandManager* commandManager = nullptr);
    ~AudioFilePlayerComponent() override;

    /** [message thread] Stops, drops the current file and opens this one. A
        file no reader accepts leaves the player silent and the view empty.
        Only local files are read. */
    void load (const juce::URL&);
    void loadFile (const juce::File& file) { load (juce::URL (file)); }

    /** [message thread] Plays from the start of the file (restarts if playing).
        Does nothing without a loaded file. */
    void play();

    /** [message thread] "Play/Stop": stops when playing, else plays from the start. */
    void startOrStop();

    bool hasFile() const noexcept { return readerSource != nullptr; }
    juce::URL getCurrentURL() const { return currentURL; }

    juce::AudioTransportSource& getTransport() noexcept { return transportSource; }
    AudioThumbnailComponent& getThumbnailView() noexcept { return *thumbnail; }
    juce::Slider& getZoomSlider() noexcept { return zoomSlider; }
    juce::Label& getZoomLabel() noexcept { return zoomLabel; }
    juce::TextButton& getPlayStopButton() noexcept { return startStopButton; }
    juce::TextButton& getChooseFileButton() noexcept { return chooseFileButton; }

    // juce::AudioSource, straight to the transport.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The window's close button hides the player; it plays on. */
    void userTriedToCloseWindow() override;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void chooseFile();

    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread thread { "audio file preview" };

    juce::TextButton chooseFileButton { "Choose Audio File...", "Choose an audio file for playback" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool fileChooserOpen = false;

    juce::AudioTransportSource transportSource;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::URL currentURL;

    std::unique_ptr<AudioThumbnailComponent> thumbnail;

    juce::Label zoomLabel { {}, "zoom:" };
    juce::Slider zoomSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::TextButton startStopButton { "Play/Stop" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFilePlayerComponent)
};
