// The audio file player on the test binary's own X server: files written by
// the test are loaded, played and pulled block by block as the session's
// audio callback would, and the waveform is driven with synthesised mouse
// events.
#include "AudioFilePlayerComponent.h"
#include "LookAndFeel_BT.h"
#include "Preferences.h"

#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    // The rate the test files are written at, which is also the rate the player is prepared with.
    constexpr double fileSampleRate = 44100.0;
    // Used both for prepareToPlay and for every block pulled.
    constexpr int blockSize = 512;

    // Every sample of the test file carries its own index, left positive and
    // right at minus half; 32-bit float WAV keeps both exact, so the output
    // tells which file sample each output sample came from, and from which
    // channel.
    constexpr float indexScale = 1.0f / (1 << 20);

    // Index + 1 keeps sample 0 from being 0.0, which the playback test skips as read-ahead
    // silence. Index 0 gives left 2^−20 and right −2^−21. Values stay exact in float up to an
    // index + 1 of 2^24.
    float numbered (int channel, int index)
    {
        const auto left = (float) (index + 1) * indexScale;
        return channel == 0 ? left : -0.5f * left;
    }

    /** The file sample index a left sample carries. */
    int indexOf (float left)
    {
        // lround absorbs any rounding in the division before the offset of 1 is taken back off.
        return (int) std::lround (left / indexScale) - 1;
    }

    /** A 32-bit float stereo WAV of the given length; sample (channel, index). */
    void writeWav (const juce::File& file, double seconds, const std::function<float (int, int)>& sample)
    {
        // Removed first, since the output stream would otherwise add to an existing file.
        file.deleteFile();
        auto stream = file.createOutputStream();
        // A failing ASSERT returns only from this helper; the test itself carries on.
        ASSERT_NE (stream, nullptr);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileSampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release(); // the writer owns it now

        // 0.05 s gives 2205 samples and 10 s gives 441000.
        const auto numSamples = (int) std::lround (seconds * fileSampleRate);
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, sample (c, i));

        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numSamples));
    }

    juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
    {
        const juce::Point<float> p (x, y);
        const auto now = juce::Time::getCurrentTime();
        // A press at p on c with no modifiers, a click count of 1 and not dragged. Event component
        // and originator are both c, so x and y are in c's own coordinates, and the mouse-down
        // position is p too.
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
    }

    juce::Image snapshotOf (juce::Component& c)
    {
        // The snapshot includes children, at scale 1.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Images of different sizes never match. Otherwise it stops at the first differing pixel.
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // Each test gets a new temporary folder holding a 10 s numbered file, and a player sized 600 ×
    // 400.
    struct AudioFilePlayerTest : ::testing::Test
    {
        juce::File folder;
        juce::File numberedFile;
        std::unique_ptr<AudioFilePlayerComponent> player;
        juce::AudioBuffer<float> block { 2, blockSize };

        void SetUp() override
        {
            folder = juce::File::createTempFile ("ostra-player");
            ASSERT_TRUE (folder.createDirectory());
            numberedFile = folder.getChildFile ("numbered.wav");
            writeWav (numberedFile, 10.0, numbered);

            player = std::make_unique<AudioFilePlayerComponent>();
            player->setSize (600, 400);
        }

        void TearDown() override
        {
            // The player is destroyed before the folder holding the files it loaded is removed.
            player.reset();
            folder.deleteRecursively();
        }

        /** One block as the session asks for it, over a buffer full of junk. */
        void pull()
        {
            // Filling with 7.0 makes any sample the player leaves unwritten stand out. For a 7.0
            // pair, indexOf gives 7340031 and numbered rebuilds 7.0 for the left. The right, 7.0
            // against the expected −3.5, still marks it wrong.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 7.0f, blockSize);

            player->getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        }

        void clickPlayStop()
        {
            const auto wasPlaying = player->getTransport().isPlaying();
            // The click is handled through the message loop, so this waits until the transport's
            // playing state has flipped.
            player->getPlayStopButton().triggerClick();
            ASSERT_TRUE (runUntil ([&] { return player->getTransport().isPlaying() != wasPlaying; }));
        }

        double position() { return player->getTransport().getCurrentPosition(); }

        /** Pulls blocks, a little faster than real time, until the condition
            holds after one. The transport plays silence and stands still while
            its read-ahead thread has not caught up, so this waits for that. */
        template <typename Condition>
        bool pullUntil (Condition condition, int timeoutMs = 10000)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            for (;;)
            {
                // Each block holds about 11.6 ms of audio at 44.1 kHz, and the loop sleeps 4 ms
                // before each pull.
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
                pull();

                // The condition is checked after each pull. It gives false once a pull that did
                // not satisfy it ends past the deadline.
                if (condition())
                    return true;

                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;
            }
        }
    };
}

TEST_F (AudioFilePlayerTest, LoadedFilePlaysFromTheStartIntoBothChannels)
{
    player->loadFile (numberedFile);
    ASSERT_TRUE (player->hasFile());
    EXPECT_EQ (player->getCurrentURL(), juce::URL (numberedFile));
    EXPECT_DOUBLE_EQ (player->getTransport().getLengthInSeconds(), 10.0);
    EXPECT_DOUBLE_EQ (player->getThumbnailView().getThumbnail().getTotalLength(), 10.0);
    // A fresh load shows the whole file, and the scroll bar's limits span it.
    EXPECT_EQ (player->getThumbnailView().getVisibleRange(), juce::Range<double> (0.0, 10.0));
    EXPECT_EQ (player->getThumbnailView().getScrollBar().getRangeLimit(), juce::Range<double> (0.0, 10.0));

    // The player is prepared before Play, at the file's own rate.
    player->prepareToPlay (blockSize, fileSampleRate);
    clickPlayStop();

    // A second of the file, every sample exact, on its own channel and in
    // order from the first one on.
    std::vector<int> played;
    int wrongSamples = 0;

    // Collects the index of every non-silent sample until a second's worth, 44100, has been seen.
    ASSERT_TRUE (pullUntil ([&] {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto left = block.getSample (0, i), right = block.getSample (1, i);

            // Both channels at zero means the read-ahead had not caught up, not a wrong sample.
            if (left == 0.0f && right == 0.0f)
                continue; // the read-ahead had not caught up

            // A sample counts as played only if the right channel is minus half the left and the
            // left rebuilds exactly from its index. Anything else, including the 7.0 junk, is
            // counted as wrong.
            if (right == -0.5f * left && left == numbered (0, indexOf (left)))
                played.push_back (indexOf (left));
            else
                ++wrongSamples;
        }

        return played.size() >= (size_t) fileSampleRate;
    }));

    EXPECT_EQ (wrongSamples, 0);
    ASSERT_FALSE (played.empty());
    EXPECT_EQ (played.front(), 0) << "plays from the start of the file";
    // Sorted with no equal neighbours means strictly increasing. Gaps are not checked here.
    EXPECT_TRUE (std::is_sorted (played.begin(), played.end()) && std::adjacent_find (played.begin(), played.end()) == played.end())
        << "forward only, nothing twice";

    player->releaseResources();
}

TEST_F (AudioFilePlayerTest, PlayStopStopsAndThenRestartsFromTheBeginning)
{
    player->loadFile (numberedFile);
    player->prepareToPlay (blockSize, fileSampleRate);
    clickPlayStop();

    // Waits until more than a second has played, so the stop position is clearly past the start.
    ASSERT_TRUE (pullUntil ([&] { return position() > 1.0; }));

    // Without an audio thread here, stopping waits for the block that fades
    // out, then the transport stands still in silence.
    clickPlayStop();
    EXPECT_FALSE (player->getTransport().isPlaying());
    // This pull is the block the stop fades out in. After it, the position should no longer move.
    pull();
    const auto stoppedAt = position();
    EXPECT_GT (stoppedAt, 1.0);

    pull();
    // Magnitude 0 over a buffer filled with 7.0 means every sample was overwritten with silence.
    EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f) << "stopped means silence";
    EXPECT_DOUBLE_EQ (position(), stoppedAt);

    clickPlayStop();
    EXPECT_TRUE (player->getTransport().isPlaying());
    // Play/Stop from a stopped state starts again from zero, not from where it stopped.
    EXPECT_LT (position(), 0.001);

    // play() always starts from the beginning too, even while playing.
    ASSERT_TRUE (pullUntil ([&] { return position() > 0.2; }));
    player->play();
    EXPECT_TRUE (player->getTransport().isPlaying());
    EXPECT_LT (position(), 0.001);
}

TEST_F (AudioFilePlayerTest, UnreadableFileLeavesSilenceAndTheEmptyView)
{
    AudioFilePlayerComponent fresh;
    fresh.setSize (600, 400);
    // The empty view of an unloaded player is the reference picture.
    const auto empty = snapshotOf (fresh.getThumbnailView());

    player->loadFile (numberedFile);
    // Waits for the thumbnail to finish loading before the snapshot, so the waveform is drawn.
    ASSERT_TRUE (runUntil ([&] { return player->getThumbnailView().getThumbnail().isFullyLoaded(); }));
    EXPECT_FALSE (samePixels (snapshotOf (player->getThumbnailView()), empty)) << "a loaded file shows its waveform";

    // Text under a .wav name, dropped on the view after a good file.
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("These are the set list notes, not audio.\n"));
    // Drops the text file on the view as a single file at (10, 10).
    player->getThumbnailView().filesDropped ({ text.getFullPathName() }, 10, 10);
    ASSERT_TRUE (runUntil ([&] { return ! player->hasFile(); }));

    // After the failed load, transport length, thumbnail length and visible range must all be
    // empty.
    EXPECT_EQ (player->getTransport().getTotalLength(), 0);
    EXPECT_EQ (player->getThumbnailView().getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (player->getThumbnailView().getVisibleRange(), juce::Range<double>());

    // Play/Stop has nothing to start, and the audio stays silent.
    player->prepareToPlay (blockSize, fileSampleRate);
    player->getPlayStopButton().triggerClick();
    // The click goes through the message loop, so the loop is pumped before checking that nothing
    // started.
    pump (100);
    EXPECT_FALSE (player->getTransport().isPlaying());

    // Fifty blocks in a row must all come out silent over the junk fill.
    for (int i = 0; i < 50; ++i)
    {
        pull();
        ASSERT_EQ (block.getMagnitude (0, blockSize), 0.0f) << "block " << i;
    }

    // Clicking in the empty view moves nothing and divides by nothing.
    auto& view = player->getThumbnailView();
    // A press and release in an empty view must not show a marker. With a file length of zero, no
    // position can be worked out from the click.
    view.mouseDown (mouseAt (view, 100.0f, 50.0f));
    view.mouseUp (mouseAt (view, 100.0f, 50.0f));
    pump (100);
    EXPECT_FALSE (view.isMarkerVisible());

    EXPECT_TRUE (samePixels (snapshotOf (view), empty)) << "the view shows \"(No audio file selected)\" again";
}

TEST_F (AudioFilePlayerTest, ClickingTheWaveformMovesThePlayPositionAndReleaseStartsPlayback)
{
    player->loadFile (numberedFile);
    player->prepareToPlay (blockSize, fileSampleRate);
    auto& view = player->getThumbnailView();
    // 600 px minus 4 px margins on each side. The layout test expects the view at x 4.
    ASSERT_EQ (view.getWidth(), 592);

    struct Case
    {
        double zoom;
        double scrollTo;
        float x;
        double expectedSeconds;
    };
    // Expected position = visible start + x / 592 × visible length. For example, 296 / 592 = 0.5
    // gives 5 s of [0, 10], and 5 s of [2.5, 7.5] when zoomed to 0.5. Scrolled to [5, 10], it
    // gives 7.5 s. A scrollTo of −1 leaves the scroll where the zoom put it. A negative x is
    // expected to clamp to the start.
    const Case cases[] = {
        { 0.0, 0.0, 296.0f, 5.0 },
        { 0.0, 0.0, 148.0f, 2.5 },
        { 0.0, 0.0, 0.0f, 0.0 },
        { 0.0, 0.0, -20.0f, 0.0 },  // left of the view: the start, never a negative time
        { 0.5, -1.0, 296.0f, 5.0 }, // zoomed to [2.5, 7.5]
        { 0.5, -1.0, 0.0f, 2.5 },
        { 0.5, 5.0, 296.0f, 7.5 }, // scrolled to [5, 10]
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("zoom " + juce::String (c.zoom) + ", scroll " + juce::String (c.scrollTo) + ", x " + juce::String (c.x));
        player->getZoomSlider().setValue (c.zoom, juce::sendNotificationSync);

        if (c.scrollTo >= 0.0)
            view.getScrollBar().setCurrentRangeStart (c.scrollTo, juce::sendNotificationSync);

        // Lets queued updates from the slider and scroll bar settle before clicking.
        pump (50);

        view.mouseDown (mouseAt (view, c.x, 40.0f));
        // Within one sample. A press alone moves the position but does not start playback.
        EXPECT_NEAR (position(), c.expectedSeconds, 1.0 / fileSampleRate);
        EXPECT_FALSE (player->getTransport().isPlaying());
    }

    // Dragging follows the mouse; releasing plays from where it let go.
    player->getZoomSlider().setValue (0.0, juce::sendNotificationSync);
    pump (50);
    ASSERT_EQ (view.getVisibleRange(), juce::Range<double> (0.0, 10.0));
    // 444 / 592 = 0.75 of the full 10 s range, so 7.5 s.
    view.mouseDrag (mouseAt (view, 444.0f, 40.0f));
    EXPECT_NEAR (position(), 7.5, 1.0 / fileSampleRate);
    view.mouseUp (mouseAt (view, 444.0f, 40.0f));
    EXPECT_TRUE (player->getTransport().isPlaying());

    // The marker shows the play position on the next update.
    ASSERT_TRUE (runUntil ([&] { return view.isMarkerVisible(); }));
    // A 1.5 px wide marker centred on x 444, the drag point for 7.5 s, and 10 px shorter than the
    // view.
    EXPECT_EQ (view.getMarkerBounds(), juce::Rectangle<float> (443.25f, 0.0f, 1.5f, (float) view.getHeight() - 10.0f));

    EXPECT_TRUE (pullUntil ([&] { return position() > 7.6; })) << "playback runs from the clicked position";
}

TEST_F (AudioFilePlayerTest, ZoomCountsOneAsNinetyNinePercentAndKeepsAtLeastAMillisecond)
{
    const auto shortFile = folder.getChildFile ("short.wav");
    writeWav (shortFile, 0.05, numbered);

    struct Case
    {
        const juce::File* file;
        double zoom;
        bool throughSlider;
        double length;
        double centre;
    };
    // The expected lengths follow total × (1 − zoom), with zoom taken as 0.99 at 1 or above, as 0
    // below 0, and never under 0.001 s. So 0.5 of 10 s gives 5 s and 3.0 gives 0.1 s. For the 0.05
    // s file, 0.99 would give 0.0005 s, so the floor of 0.001 s applies. Every case stays centred
    // on the file's middle.
    const Case cases[] = {
        { &numberedFile, 0.0, true, 10.0, 5.0 },
        { &numberedFile, 0.5, true, 5.0, 5.0 },
        { &numberedFile, 0.99, true, 0.1, 5.0 },
        { &numberedFile, 1.0, true, 0.1, 5.0 },
        { &numberedFile, 3.0, false, 0.1, 5.0 }, // past the slider's range
        { &numberedFile, -1.0, false, 10.0, 5.0 },
        { &shortFile, 0.5, true, 0.025, 0.025 },
        { &shortFile, 0.99, true, 0.001, 0.025 }, // 0.05 s x 1 % is below the floor
        { &shortFile, 1.0, true, 0.001, 0.025 },
    };

    auto& view = player->getThumbnailView();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file->getFileName() + ", zoom " + juce::String (c.zoom));

        // Loading shows the whole file again and puts the slider back to 0.
        player->getZoomSlider().setValue (0.7, juce::sendNotificationSync);
        player->loadFile (*c.file);
        EXPECT_EQ (player->getZoomSlider().getValue(), 0.0);
        EXPECT_EQ (view.getVisibleRange().getEnd(), view.getThumbnail().getTotalLength());

        if (c.throughSlider)
            player->getZoomSlider().setValue (c.zoom, juce::sendNotificationSync);
        else
            view.setZoomFactor (c.zoom);

        pump (50); // the scroll bar's answer
        const auto range = view.getVisibleRange();
        EXPECT_NEAR (range.getLength(), c.length, 1.0e-9);
        EXPECT_NEAR (range.getStart() + range.getLength() / 2, c.centre, 1.0e-9);
    }

    EXPECT_EQ (player->getZoomSlider().getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_EQ (player->getZoomSlider().getSkewFactor(), 2.0);
}

TEST_F (AudioFilePlayerTest, WheelScrollsInsideTheFileAndZooms)
{
    player->loadFile (numberedFile);
    auto& view = player->getThumbnailView();
    player->getZoomSlider().setValue (0.5, juce::sendNotificationSync);
    ASSERT_EQ (view.getVisibleRange(), juce::Range<double> (2.5, 7.5));

    const auto wheel = [&] (float dx, float dy) {
        juce::MouseWheelDetails details {};
        details.deltaX = dx;
        details.deltaY = dy;
        view.mouseWheelMove (mouseAt (view, 100.0f, 40.0f), details);
    };

    // At zoom 0.5 the view shows 5 s. A horizontal delta of −1 is expected to move the range 0.5 s
    // later, and large deltas to stop it at either end of the file.
    wheel (-1.0f, 0.0f);
    EXPECT_EQ (view.getVisibleRange(), juce::Range<double> (3.0, 8.0));
    wheel (-100.0f, 0.0f);
    EXPECT_EQ (view.getVisibleRange(), juce::Range<double> (5.0, 10.0)) << "stops at the end of the file";
    wheel (100.0f, 0.0f);
    EXPECT_EQ (view.getVisibleRange(), juce::Range<double> (0.0, 5.0)) << "stops at its start";

    // Up zooms out, through the slider and its message.
    wheel (0.0f, 0.25f);
    ASSERT_TRUE (runUntil ([&] { return player->getZoomSlider().getValue() == 0.25; }));
    // Zoomed out about 2.5 s, which runs off the start; the scroll bar pulls it back.
    EXPECT_TRUE (runUntil ([&] { return view.getVisibleRange() == juce::Range<double> (0.0, 7.5); }))
        << view.getVisibleRange().getStart() << " " << view.getVisibleRange().getEnd();
}

TEST_F (AudioFilePlayerTest, ControlsAndLayout)
{
    EXPECT_EQ (player->getChooseFileButton().getButtonText(), "Choose Audio File...");
    EXPECT_EQ (player->getChooseFileButton().getTooltip(), "Choose an audio file for playback");
    EXPECT_EQ (player->getPlayStopButton().getButtonText(), "Play/Stop");
    EXPECT_EQ (player->getPlayStopButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF79ED7F));
    EXPECT_EQ (player->getPlayStopButton().findColour (juce::TextButton::textColourOffId), juce::Colours::black);
    EXPECT_EQ (player->getZoomLabel().getText(), "zoom:");
    EXPECT_EQ (player->getZoomLabel().getJustificationType(), juce::Justification::centredRight);
    EXPECT_FALSE (player->getZoomLabel().isEditable());
    EXPECT_TRUE (player->getWantsKeyboardFocus());

    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        R view, label, slider, choose, play, scrollBar;
    };
    // At 600 × 400, 400 minus two 4 px margins is 392 = 247 for the view + 25 for the zoom row +
    // 60 + 60 for the two buttons. At 600 × 170 the same sum is 17 + 25 + 60 + 60 = 162. The
    // scroll bar bounds are inside the view: inset 2 px, 10 px high, ending 2 px above its bottom
    // (235 + 10 = 245 = 247 − 2). Sizes too small to fit give zero heights rather than negative
    // ones.
    const Case cases[] = {
        { 600, 400, { 4, 4, 592, 247 }, { 4, 251, 50, 25 }, { 54, 251, 542, 25 }, { 4, 276, 592, 60 }, { 4, 336, 592, 60 }, { 2, 235, 588, 10 } },
        { 200, 100, { 4, 4, 192, 0 }, { 4, 4, 50, 25 }, { 54, 4, 142, 25 }, { 4, 29, 192, 7 }, { 4, 36, 192, 60 }, { 2, 2, 188, 0 } },
        { 600, 170, { 4, 4, 592, 17 }, { 4, 21, 50, 25 }, { 54, 21, 542, 25 }, { 4, 46, 592, 60 }, { 4, 106, 592, 60 }, { 2, 5, 588, 10 } },
        { 30, 20, { 4, 4, 22, 0 }, { 4, 4, 22, 12 }, { 26, 4, 0, 12 }, { 4, 16, 22, 0 }, { 4, 16, 22, 0 }, { 2, 2, 18, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        player->setSize (c.w, c.h);
        EXPECT_EQ (player->getThumbnailView().getBounds(), c.view);
        EXPECT_EQ (player->getZoomLabel().getBounds(), c.label);
        EXPECT_EQ (player->getZoomSlider().getBounds(), c.slider);
        EXPECT_EQ (player->getChooseFileButton().getBounds(), c.choose);
        EXPECT_EQ (player->getPlayStopButton().getBounds(), c.play);
        EXPECT_EQ (player->getThumbnailView().getScrollBar().getBounds(), c.scrollBar);
    }
}

TEST_F (AudioFilePlayerTest, ChooseAudioFileOpensOneChooserAndLoadsItsChoice)
{
    // Without zenity or kdialog, JUCE shows its own chooser window here.
    const auto chooserBox = []() -> juce::FileChooserDialogBox* {
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modal.getModalComponent (i)))
                return box;

        return nullptr;
    };

    // With either helper installed, JUCE would open a native chooser that this test cannot drive.
    if (juce::File ("/usr/bin/zenity").exists() || juce::File ("/usr/bin/kdialog").exists())
        GTEST_SKIP() << "a native chooser would open";

    player->getChooseFileButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return chooserBox() != nullptr; }));
    auto* box = chooserBox();
    EXPECT_EQ (box->getName(), "Select an audio file...");

    player->getChooseFileButton().triggerClick();
    pump (100);
    // The second click comes while the chooser is still open, so exactly one modal component must
    // remain.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "a second click opens no second chooser";

    juce::FileBrowserComponent* browser = nullptr;
    juce::Button* open = nullptr;

    // Walks the dialog's whole component tree to find the browser and the button labelled "Open".
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child))
                browser = b;
            else if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Open")
                open = button;

            find (*child);
        }
    };

    find (*box);
    ASSERT_NE (browser, nullptr);
    ASSERT_NE (open, nullptr);

    // Points the browser at the test folder and types the numbered file's name, so Open picks it.
    browser->setRoot (folder);
    browser->setFileName (numberedFile.getFileName());
    open->triggerClick();

    ASSERT_TRUE (runUntil ([&] { return player->hasFile(); }));
    EXPECT_EQ (player->getCurrentURL().getLocalFile(), numberedFile);
    ASSERT_TRUE (runUntil ([&] { return chooserBox() == nullptr; }));

    // The chooser is reused and opens again.
    player->getChooseFileButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return chooserBox() != nullptr; }));
    // Closes the reopened chooser with result 0, as a cancel, and waits for it to go.
    chooserBox()->exitModalState (0);
    ASSERT_TRUE (runUntil ([&] { return chooserBox() == nullptr; }));
}

TEST_F (AudioFilePlayerTest, CommandKeysWorkWhileThePlayerHasTheFocus)
{
    // A stand-in for the session's Tap Tempo command on the space bar.
    struct Target final : juce::ApplicationCommandTarget
    {
        int taps = 0;
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
        // One command, id 0x300000, whose default key is the space bar.
        void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.add (0x300000); }

        void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo ("Tap Tempo", "", "Control", 0);
            info.addDefaultKeypress (juce::KeyPress::spaceKey, 0);
        }

        bool perform (const InvocationInfo&) override
        {
            ++taps;
            return true;
        }
    } target;

    juce::ApplicationCommandManager commands;
    commands.registerAllCommandsForTarget (&target);
    commands.setFirstCommandTarget (&target);

    // The player is built with this command manager so that key presses reach the commands while
    // it has focus.
    player = std::make_unique<AudioFilePlayerComponent> (&commands);

    juce::DocumentWindow window ("Audio File Player", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar (true);
    // The window shows the player without owning it, so the fixture still deletes it.
    window.setContentNonOwned (player.get(), false);
    window.setSize (600, 400);
    window.setVisible (true);
    window.toFront (true);

    // The player takes the focus once the window manager has activated the window.
    ASSERT_TRUE (runUntil ([&] { player->grabKeyboardFocus(); return player->hasKeyboardFocus (false); }));

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // Sends the space key through the window's peer, as a real key press would arrive. The target
    // should count exactly one tap.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (target.taps, 1);

    // The content is detached before the player is destroyed, so the window never points at a
    // deleted component.
    window.clearContentComponent();
    player.reset();
}

TEST_F (AudioFilePlayerTest, ScreenshotOfALoadedFile)
{
    TempHome home;
    LookAndFeel_BT lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Four seconds of 120 BPM: a decaying 220 Hz note on every beat, louder on the one.
    const auto beats = folder.getChildFile ("beats.wav");
    // A beat is 22050 samples (0.5 s, so 120 BPM), and t is the time within it. Every fourth beat
    // is louder at 0.9, the others 0.5. The right channel is scaled to 0.7 of the left. Each note
    // is a 220 Hz sine decaying as e^(−12t).
    writeWav (beats, 4.0, [] (int channel, int index) {
        const auto beatLength = (int) (fileSampleRate / 2);
        const auto t = (index % beatLength) / fileSampleRate;
        const auto accent = (index / beatLength) % 4 == 0 ? 0.9 : 0.5;
        const auto pan = channel == 0 ? 1.0 : 0.7;
        return (float) (accent * pan * std::exp (-t * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
    });

    player = std::make_unique<AudioFilePlayerComponent>();
    player->setSize (600, 400);
    player->loadFile (beats);
    player->prepareToPlay (blockSize, fileSampleRate);
    // Starts the transport at 1.25 s. No blocks are pulled, so the marker is expected to stay at
    // that position.
    player->getTransport().setPosition (1.25);
    player->getTransport().start();

    auto& view = player->getThumbnailView();
    ASSERT_TRUE (runUntil ([&] { return view.getThumbnail().isFullyLoaded() && view.isMarkerVisible(); }));

    const auto image = snapshotOf (*player);

    // Background, the grey view, the waveform's light blue at a beat's onset
    // on the left channel's centre line, and the marker at 1.25 s of 4.
    EXPECT_EQ (image.getPixelAt (1, 1), lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
    // One pixel inside the view's top-left corner, at (5, 5).
    EXPECT_EQ (image.getPixelAt (4 + 1, 4 + 1), juce::Colour (0xFF555555));
    // (247 − 14 − 4) / 4 is integer division: 229 / 4 = 57, so the row checked is y 63. Column 8
    // sits at the very start of the file, where the first, accented note begins.
    const auto leftCentreY = 4 + 2 + (247 - 14 - 4) / 4;
    EXPECT_EQ (image.getPixelAt (4 + 2 + 2, leftCentreY), juce::Colour (0xFFADD8E6));
    // 1.25 / 4 × 592 = 185 px.
    EXPECT_EQ (view.getMarkerBounds().getCentreX(), 1.25f / 4.0f * 592.0f);

    // A PNG is written only when OSTRA_SCREENSHOT_DIR is set and not empty.
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("OSTRA_SCREENSHOT_DIR", {}); dir.isNotEmpty())
    {
        const juce::File folderForShots (dir);
        ASSERT_TRUE (folderForShots.createDirectory());
        const auto file = folderForShots.getChildFile ("audio-file-player.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    player->releaseResources();
    player.reset();
    // The default look and feel is cleared before the local one goes out of scope. The Preferences
    // instance is deleted while the TempHome is still alive.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    Preferences::deleteInstance();
}
