#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The file player's waveform: the loaded file's thumbnail over a visible
    range that the zoom slider, the scroll bar and the mouse wheel move, with a
    marker at the play position. Clicking or dragging sets the play position,
    releasing the button starts playback. Dropped files are announced with a
    change message; the player loads them.

    Threads: [message thread] only. The thumbnail is read on the cache's own
    "thumb cache" thread; the transport is shared with the audio thread, which
    the transport source itself guards.
*/
class AudioThumbnailComponent final : public juce::Component,
                                      public juce::ChangeListener,
                                      public juce::FileDragAndDropTarget,
                                      public juce::ChangeBroadcaster,
                                      public juce::ScrollBar::Listener,
                                      private juce::Timer
{
public:
    /** Source samples summarised by one thumbnail sample. */
    static constexpr int samplesPerThumbnailSample = 512;

    AudioThumbnailComponent (juce::AudioFormatManager&, juce::AudioTransportSource&, juce::Slider& zoomSlider);
    ~AudioThumbnailComponent() override;

    /** Reads the file into the thumbnail and shows all of it. A file no
        reader accepts leaves the thumbnail empty. */
    void setURL (const juce::URL&);

    /** The first file of the last drop. */
    juce::URL getLastDroppedFile() const noexcept { return lastFileDropped; }

    /** 0 shows the whole file; 1 counts as 0.99. The window stays centred and
        never gets shorter than a millisecond. */
    void setZoomFactor (double amount);

    /** Keeps the play position in the middle of the view while playing. */
    void setFollowsTransport (bool shouldFollow) { isFollowingTransport = shouldFollow; }

    juce::Range<double> getVisibleRange() const noexcept { return visibleRange; }
    const juce::AudioThumbnail& getThumbnail() const noexcept { return thumbnail; }
    juce::ScrollBar& getScrollBar() noexcept { return scrollbar; }

    /** The play position marker, as last placed by the 25 ms update. */
    bool isMarkerVisible() const { return marker.isVisible(); }
    juce::Rectangle<float> getMarkerBounds() const noexcept { return markerBounds; }

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

private:
    void timerCallback() override;

    /** False while the view follows a playing transport: then the transport
        moves the view, not the user. */
    bool canMoveTransport() const;
    void setRange (juce::Range<double>);
    double xToTime (float x) const;
    void updateMarker();

    juce::AudioTransportSource& transportSource;
    juce::Slider& zoomSlider;

    juce::ScrollBar scrollbar { false };
    juce::AudioThumbnailCache thumbnailCache { 5 };
    juce::AudioThumbnail thumbnail;
    juce::Range<double> visibleRange;
    bool isFollowingTransport = false;
    juce::URL lastFileDropped;

    juce::DrawableRectangle marker;
    juce::Rectangle<float> markerBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioThumbnailComponent)
};
