/*
 * Draws the loaded file's waveform between the start and end of visibleRange and keeps the scroll
 * bar, the play-position marker and the transport in step with that window. Every change of view
 * goes through setRange, which updates the scroll bar, the marker and the picture. The zoom slider
 * arrives through setZoomFactor; the wheel and the scroll bar arrive through their callbacks. A 25
 * ms timer started by setURL either moves the marker or, while following a playing transport,
 * recentres the view on the play position.
 */
#include "AudioThumbnailComponent.h"

namespace
{
    constexpr int markerUpdateMs = 25;
    constexpr int scrollBarArea = 14; // a 10-pixel bar with a 2-pixel margin all round
    constexpr double maxZoom = 0.99;  // keeps at least 1 % of the file in view
    constexpr double minVisibleSeconds = 0.001;

    const juce::Colour backgroundColour { 0xFF555555 };
    const juce::Colour waveformColour { 0xFFADD8E6 };
    const juce::Colour markerColour { 0xD9FFFFFF };
}

// thumbnailCache is declared before thumbnail, so it already exists when the thumbnail is built on
// it.
AudioThumbnailComponent::AudioThumbnailComponent (juce::AudioFormatManager& formatManager,
                                                  juce::AudioTransportSource& transport,
                                                  juce::Slider& slider)
    : transportSource (transport),
      zoomSlider (slider),
      thumbnail (samplesPerThumbnailSample, formatManager, thumbnailCache)
{
    thumbnail.addChangeListener (this);

    addAndMakeVisible (scrollbar);
    scrollbar.setRangeLimits (visibleRange);
    scrollbar.setAutoHide (false);
    scrollbar.addListener (this);

    marker.setFill (markerColour);
    addAndMakeVisible (marker);
    marker.setVisible (false);
}

AudioThumbnailComponent::~AudioThumbnailComponent()
{
    stopTimer();
    scrollbar.removeListener (this);
    thumbnail.removeChangeListener (this);
}

void AudioThumbnailComponent::setURL (const juce::URL& url)
{
    // Only local files: the player never reads from the network.
    thumbnail.setSource (url.isLocalFile() ? new juce::FileInputSource (url.getLocalFile()) : nullptr);

    // With no readable file the length is 0, giving an empty range.
    const juce::Range<double> whole (0.0, thumbnail.getTotalLength());
    scrollbar.setRangeLimits (whole);
    setRange (whole);
    startTimer (markerUpdateMs);
}

void AudioThumbnailComponent::setZoomFactor (double amount)
{
    const auto length = thumbnail.getTotalLength();

    if (length > 0.0)
    {
        // For a 30 s file, amount 0.5 gives a half-width of 30 × 0.5 × 0.5 = 7.5 s around the
        // current centre. Amount 1 counts as 0.99 and leaves a 0.3 s window.
        const auto halfWidth = juce::jmax (length * (1.0 - juce::jlimit (0.0, maxZoom, amount)), minVisibleSeconds) * 0.5;
        const auto centre = visibleRange.getStart() + visibleRange.getLength() * 0.5;
        setRange ({ centre - halfWidth, centre + halfWidth });
    }
}

void AudioThumbnailComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (waveformColour);

    if (thumbnail.getTotalLength() > 0.0)
    {
        const auto w = getWidth();
        const auto h = getHeight() - juce::jmin (getHeight(), scrollbar.getHeight() + 4);
        const juce::Rectangle<int> area (2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4));
        thumbnail.drawChannels (g, area, visibleRange.getStart(), visibleRange.getEnd(), 1.0f);
    }
    else
    {
        g.setFont (14.0f);
        g.drawFittedText ("(No audio file selected)", getLocalBounds(), juce::Justification::centred, 2);
    }
}

void AudioThumbnailComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto area = juce::jmin (h, scrollBarArea);
    // With a height of 200 pixels the bar sits at y = 188 and is 10 pixels high, inset by 2 pixels
    // on each side.
    scrollbar.setBounds (2, h - area + 2, juce::jmax (0, w - 4), juce::jmax (0, area - 4));
    updateMarker();
}

void AudioThumbnailComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;

    lastFileDropped = juce::URL (juce::File (files[0]));
    sendChangeMessage();
}

void AudioThumbnailComponent::mouseDown (const juce::MouseEvent& e)
{
    // A click acts as the first drag step, so the play position jumps to the clicked time.
    mouseDrag (e);
}

void AudioThumbnailComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The transport converts with its own sample rate and ignores this while it has none.
    if (canMoveTransport())
        transportSource.setPosition (juce::jmax (0.0, xToTime (e.position.x)));
}

void AudioThumbnailComponent::mouseUp (const juce::MouseEvent&)
{
    // Starts playback on every release, whether or not the press moved the position.
    transportSource.start();
}

void AudioThumbnailComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (canMoveTransport())
    {
        const auto length = visibleRange.getLength();
        const auto lastStart = juce::jmax (0.0, thumbnail.getTotalLength() - length);
        // Each unit of deltaX moves the window by a tenth of its length, clamped inside the file:
        // a 10 s window with deltaX 0.5 moves 0.5 s earlier.
        const auto start = juce::jlimit (0.0, lastStart, visibleRange.getStart() - wheel.deltaX * length / 10.0);
        setRange ({ start, start + length });
    }

    // The asynchronous notification reaches the slider's value-change callback, which sets the
    // zoom.
    if (wheel.deltaY != 0.0f)
        zoomSlider.setValue (zoomSlider.getValue() - wheel.deltaY, juce::sendNotificationAsync);
}

void AudioThumbnailComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The thumbnail has read more of the file.
    repaint();
}

void AudioThumbnailComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &scrollbar && canMoveTransport())
        setRange (visibleRange.movedToStartAt (newRangeStart));
}

void AudioThumbnailComponent::timerCallback()
{
    if (canMoveTransport())
        updateMarker();
    else
        setRange (visibleRange.movedToStartAt (transportSource.getCurrentPosition() - visibleRange.getLength() * 0.5));
}

bool AudioThumbnailComponent::canMoveTransport() const
{
    return ! (isFollowingTransport && transportSource.isPlaying());
}

void AudioThumbnailComponent::setRange (juce::Range<double> newRange)
{
    visibleRange = newRange;

    // The scroll bar keeps its range inside the file; its asynchronous answer
    // pulls a window that ran off either end back in.
    scrollbar.setCurrentRange (visibleRange);
    updateMarker();
    repaint();
}

double AudioThumbnailComponent::xToTime (float x) const
{
    if (getWidth() <= 0)
        return visibleRange.getStart();

    // Maps the full component width onto the visible range: with a width of 400 and a range of 10
    // to 20 s, x = 100 gives 12.5 s.
    return (double) x / getWidth() * visibleRange.getLength() + visibleRange.getStart();
}

void AudioThumbnailComponent::updateMarker()
{
    // An empty window has no place for the marker (and would divide by zero).
    const auto length = visibleRange.getLength();
    const auto show = length > 0.0 && (transportSource.isPlaying() || isMouseButtonDown());
    marker.setVisible (show);

    if (! show)
        return;

    // The inverse of xToTime: position 15 s in a 10 to 20 s window 400 pixels wide gives x = 200.
    const auto x = (float) ((transportSource.getCurrentPosition() - visibleRange.getStart()) / length * getWidth());
    const juce::Rectangle<float> bounds (x - 0.75f, 0.0f, 1.5f, (float) (getHeight() - scrollbar.getHeight()));

    // The drawable is updated only when the rectangle moves.
    if (bounds != markerBounds)
    {
        markerBounds = bounds;
        marker.setRectangle (bounds);
    }
}
