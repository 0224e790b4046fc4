// The colour receiver against real datagrams on its fixed port, inside the
// private network namespace the tests run in.
#include "ColorReceiver.h"

#include "LookAndFeel_BT.h"
#include "LookAndFeel_Settings.h"
#include "Preferences.h"
#include "PrivateNetwork.h"
#include "TempHome.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace
{
    using namespace OstraColourIds;

    /** Stands in for a buffered image so that every repaint of the target is
        seen, with the main colour its look and feel has at that moment. */
    struct RepaintProbe final : juce::CachedComponentImage
    {
        RepaintProbe (juce::LookAndFeel& lf, std::vector<juce::Colour>& seen) : lookAndFeel (lf), repaints (seen) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            repaints.push_back (lookAndFeel.findColour (mainColourId));
            return true;
        }
        bool invalidate (const juce::Rectangle<int>&) override { return invalidateAll(); }
        void releaseResources() override {}

        juce::LookAndFeel& lookAndFeel;
        std::vector<juce::Colour>& repaints;
    };

    class ColorReceiverTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
                GTEST_SKIP() << reason;

            application = std::make_unique<LookAndFeel_BT>();
            juce::LookAndFeel::setDefaultLookAndFeel (application.get());

            settings = std::make_unique<LookAndFeel_Settings>();
            parent.setLookAndFeel (settings.get());
            parent.setSize (200, 100);
            parent.addAndMakeVisible (target);
            target.setBounds (parent.getLocalBounds());
            target.setCachedComponentImage (new RepaintProbe (*settings, repaints));

            // Only repaints from received colours count.
            pump (50);
            repaints.clear();
        }

        void TearDown() override
        {
            target.setCachedComponentImage (nullptr);
            parent.setLookAndFeel (nullptr);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            settings.reset();
            application.reset();
            Preferences::deleteInstance();
        }

        void send (std::initializer_list<juce::uint8> bytes)
        {
            const std::vector<juce::uint8> data (bytes);
            send (data);
        }

        void send (const std::vector<juce::uint8>& data)
        {
            ASSERT_EQ (sender.write ("127.0.0.1", ColorReceiver::port, data.data(), (int) data.size()), (int) data.size());
        }

        /** Runs the message loop until n repaints were seen or five seconds pass. */
        bool repaintsReach (size_t n)
        {
            return runUntil ([&] { return repaints.size() >= n; });
        }

        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
        std::unique_ptr<LookAndFeel_BT> application;
        std::unique_ptr<LookAndFeel_Settings> settings;

        // What the session does with a received colour.
        ColorReceiver::ColourHandler applyToTarget()
        {
            return [t = juce::Component::SafePointer<juce::Component> (&target)] (juce::Colour colour) {
                LookAndFeel_BT::applyMainColour (t.getComponent(), colour);
            };
        }

        // The target takes its look and feel from its parent, as the
        // preferences page content would.
        juce::Component parent, target;
        std::vector<juce::Colour> repaints;
        juce::DatagramSocket sender { false };
    };

    const juce::Colour opaqueRed (0xFFFF0000);
}

TEST_F (ColorReceiverTest, FourBytesLeastSignificantFirstSetTheMainColourEverywhere)
{
    ColorReceiver receiver (applyToTarget());
    ASSERT_TRUE (receiver.isListening());

    send ({ 0x00, 0x00, 0xFF, 0xFF });
    ASSERT_TRUE (repaintsReach (1));

    EXPECT_EQ (repaints.front(), opaqueRed);
    EXPECT_EQ (application->findColour (mainColourId), opaqueRed);
    EXPECT_EQ (settings->findColour (mainColourId), opaqueRed);

    // Through setMainColour: the tables follow, each look and feel its own.
    EXPECT_EQ (application->findColour (beatFrameColourId), LookAndFeel_BT::mix (opaqueRed, 0xFF3D3D3D, 0.97f));
    EXPECT_EQ (settings->findColour (juce::ComboBox::backgroundColourId), LookAndFeel_BT::mix (opaqueRed, 0xFF404040, 0.97f));
}

TEST_F (ColorReceiverTest, TwoInQuickSuccessionApplyInOrder)
{
    ColorReceiver receiver (applyToTarget());

    // Each taken by the message loop before the next comes: both are applied.
    send ({ 0xFF, 0x00, 0x00, 0xFF }); // blue
    ASSERT_TRUE (repaintsReach (1));
    send ({ 0x00, 0xFF, 0x00, 0x80 }); // half-transparent green
    ASSERT_TRUE (repaintsReach (2));

    ASSERT_EQ (repaints.size(), 2u);
    EXPECT_EQ (repaints[0], juce::Colour (0xFF0000FF));
    EXPECT_EQ (repaints[1], juce::Colour (0x8000FF00));
    EXPECT_EQ (application->findColour (mainColourId), juce::Colour (0x8000FF00));
}

TEST_F (ColorReceiverTest, AFloodWhileTheMessageLoopIsBusyLeavesOneMessageAndTheLastColour)
{
    ColorReceiver receiver (applyToTarget());

    // The message loop does not run while the flood arrives, as when the
    // message thread is busy: every colour but the newest is replaced.
    for (int i = 0; i < 3000; ++i)
        send ({ (juce::uint8) i, (juce::uint8) (i >> 8), 0x00, 0xFF });

    // The last one, after a pause, so the socket surely has room for it.
    const auto settled = [&] {
        for (int i = 0, last = -1; i < 100 && receiver.getNumCoalesced() != last; ++i)
        {
            last = receiver.getNumCoalesced();
            juce::Thread::sleep (50);
        }
    };

    settled();
    send ({ 0x12, 0x34, 0x56, 0xFF });
    settled();

    EXPECT_GT (receiver.getNumCoalesced(), 0);
    ASSERT_TRUE (repaintsReach (1));
    pump (200);

    EXPECT_EQ (repaints, (std::vector<juce::Colour> { juce::Colour (0xFF563412) }));
    EXPECT_EQ (application->findColour (mainColourId), juce::Colour (0xFF563412));
}

TEST_F (ColorReceiverTest, OtherLengthsChangeNothing)
{
    ColorReceiver receiver (applyToTarget());
    const auto before = application->findColour (mainColourId);

    // Each starts with a valid colour, so reading only four bytes would show.
    std::vector<juce::uint8> longDatagram (100, 0xFF);
    longDatagram[0] = longDatagram[1] = 0x00;

    send ({ 0x00, 0x00, 0xFF });
    send ({ 0x00, 0x00, 0xFF, 0xFF, 0x00 });
    send (longDatagram);

    // A valid datagram after them proves they were read and dropped.
    send ({ 0x01, 0x02, 0x03, 0xFF });
    ASSERT_TRUE (repaintsReach (1));
    pump (100);

    ASSERT_EQ (repaints.size(), 1u);
    EXPECT_EQ (repaints[0], juce::Colour (0xFF030201));
    EXPECT_NE (before, juce::Colour (0xFF030201));
}

TEST_F (ColorReceiverTest, DestroyingAnIdleReceiverFinishesWithinOneSecond)
{
    auto receiver = std::make_unique<ColorReceiver> (applyToTarget());
    juce::Thread::sleep (300); // well inside its wait for a datagram

    const auto start = juce::Time::getMillisecondCounterHiRes();
    receiver.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}

TEST_F (ColorReceiverTest, TakenPortLeavesTheReceiverIdle)
{
    // A socket without address reuse holds the port, so nobody may share it.
    const auto blocker = ::socket (AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE (blocker, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (ColorReceiver::port);
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    ASSERT_EQ (::bind (blocker, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    {
        ColorReceiver receiver (applyToTarget());
        EXPECT_FALSE (receiver.isListening());

        send ({ 0x00, 0x00, 0xFF, 0xFF });
        pump (200);
        EXPECT_TRUE (repaints.empty());
        EXPECT_NE (application->findColour (mainColourId), opaqueRed);
    }

    ::close (blocker);

    // Once the port is free again a new receiver works.
    ColorReceiver receiver (applyToTarget());
    EXPECT_TRUE (receiver.isListening());
}
