#include "LinkOutput.h"

#include "LinkHutProcess.h"
#include "TestLinkPeer.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

// Every test here that enables Link must run inside a private network
// namespace (scripts/test.sh runs ctest in one).

namespace
{
    // Two Link sessions that meet merge into the one that has run longer, by
    // more than half a second; closer than that, the session ids decide. Peers
    // that should be joined run this long before Ostra's Link object exists.
    constexpr double sessionAgeToWin = 2.0;

    double distanceToBarStart (double beat, double beatsPerBar = 4.0)
    {
        return std::abs (beat - beatsPerBar * std::round (beat / beatsPerBar));
    }

    struct LinkFixture : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        PreciseClock clock;
        BeatClock beatClock;
        std::unique_ptr<LinkOutput> output;

        void TearDown() override { output.reset(); }

        // Runs the message loop (the timer and the posted tempo reports) until p holds.
        template <typename Predicate>
        bool runUntil (Predicate p, double seconds)
        {
            const auto end = clock.nowSeconds() + seconds;

            while (clock.nowSeconds() < end)
            {
                if (p())
                    return true;

                pump (2);
            }

            return p();
        }

        void runFor (double seconds)
        {
            runUntil ([] { return false; }, seconds);
        }

        // Ostra joins the session that runs at sessionBpm, and adopts it on its
        // first tick. Link finds a peer before it has measured and merged the
        // other session, so the message loop (the first tick) waits for the merge.
        void joinAndAdopt (std::function<std::size_t()> peersOfOther, double sessionBpm,
                           std::function<double()> otherPhase = {})
        {
            output = std::make_unique<LinkOutput> (beatClock, clock);
            output->enable (true);

            auto joined = [&] {
                return std::abs (output->transportTempo() - sessionBpm) < 0.01
                       && (! otherPhase || distanceToBarStart (output->transportPhase() - otherPhase()) < 0.01);
            };

            const auto end = clock.nowSeconds() + 10.0;

            while (! joined() && clock.nowSeconds() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            ASSERT_TRUE (joined()) << "not joined";
            ASSERT_TRUE (runUntil ([&] { return output->numPeers() >= 1 && peersOfOther() >= 1; }, 5.0));
            ASSERT_TRUE (runUntil ([&] { return output->isInitialised(); }, 2.0));
        }

        double errorMs (const TestLinkPeer& peer) const
        {
            const auto r = peer.read();
            const auto local = beatClock.read();
            return phaseErrorMs (local.barPositionAt (r.localSeconds, beatClock.getBeatsPerBar()), r.phase,
                                 (double) output->getTempoMultiplier(), local.tempo);
        }
    };
}

//==============================================================================
// Link disabled: the session state is local, no traffic.
TEST (LinkOutputLocal, OwnTempoReportsAreIgnoredOthersResetTheLoop)
{
    juce::ScopedJuceInitialiser_GUI gui;

    struct Case
    {
        double committed, reported;
        bool ignored;
        float multiplier;
    };

    for (auto c : { Case { 123.25, 123.25, true, 1.0f },
                    Case { 123.25, 60.0e6 / 486815.0, true, 1.0f }, // our own 123.25 in whole microseconds per beat
                    Case { 120.0, 60.0e6 / 500001.0, false, 1.0f }, // one microsecond off is another tempo
                    Case { 5000.0, 999.0, true, 1.0f },             // Link clamps; the echo is the clamped tempo
                    Case { 10.0, 20.0, true, 1.0f },
                    Case { 123.25, 123.5, false, 1.0f },
                    Case { 120.0, 240.0, false, 2.0f },
                    Case { 120.0, 59.0, false, 0.5f } })
    {
        ManualClock clock { 100.0 };
        BeatClock beatClock;
        LinkOutput output (beatClock, clock);

        output.tick(); // adopts the (local) session
        clock.setSeconds (100.5);
        output.tick(); // a nudge
        ASSERT_TRUE (output.isNudging());

        output.setTransportTempo (c.committed);
        EXPECT_TRUE (LinkOutput::sameOnTheWire (output.getLastCommittedTempo(), output.transportTempo()));

        output.sessionTempoChanged (c.reported);

        if (c.ignored)
        {
            EXPECT_TRUE (output.isNudging()) << c.reported;
            EXPECT_DOUBLE_EQ (output.getLastNudgeTime(), 100.5);
            EXPECT_FLOAT_EQ (output.getTempoMultiplier(), 1.0f);
        }
        else
        {
            EXPECT_FALSE (output.isNudging()) << c.reported;
            EXPECT_DOUBLE_EQ (output.getLastNudgeTime(), 0.0);
            EXPECT_FLOAT_EQ (output.getTempoMultiplier(), c.multiplier);
        }
    }
}

//==============================================================================
// Ostra's own Link beat count right after joining is often negative; the
// start-up adoption moves such a count on by whole bars, so the beat clock
// keeps the session's place in the bar.
TEST_F (LinkFixture, JoinsASessionAndStartsFromItsBeatFoldedByOctaves)
{
    struct Case
    {
        double sessionBpm, clockBpm;
        float multiplier;
    };

    for (auto c : { Case { 60.0, 120.0, 0.5f }, Case { 130.0, 130.0, 1.0f }, Case { 170.0, 85.0, 2.0f } })
    {
        SCOPED_TRACE (c.sessionBpm);
        beatClock.set ({});
        TestLinkPeer peer (c.sessionBpm);
        runFor (sessionAgeToWin);

        joinAndAdopt ([&] { return peer.numPeers(); }, c.sessionBpm, [&] { return peer.read().phase; });

        const auto s = beatClock.read();
        EXPECT_NEAR (s.tempo, c.clockBpm, 1e-3);
        // Link shares the phase within the bar, not the beat count. The two
        // clocks are read a moment apart, which under load is up to a
        // millisecond or so: 4e-3 beats is 1.4 ms at 170 BPM.
        EXPECT_LT (distanceToBarStart (s.beatOffset - peer.beatAtLocal (s.referenceTime)), 4e-3)
            << "starts from the session's beat";

        // The session keeps its tempo: nudged by at most 10, exact between nudges.
        auto closest = 1.0e9;

        runUntil ([&] {
            const auto t = peer.read().tempo;
            EXPECT_NEAR (t, c.sessionBpm, 10.01); // Link sends the tempo as whole microseconds per beat
            closest = std::min (closest, std::abs (t - c.sessionBpm));
            return false;
        }, 4.0);

        EXPECT_LT (closest, 1e-3);
        EXPECT_FLOAT_EQ (output->getTempoMultiplier(), c.multiplier);
        EXPECT_NEAR (beatClock.getTempo(), c.clockBpm, 1e-3);

        output.reset();
    }
}

TEST_F (LinkFixture, SessionPhaseConvergesOnTheBeatClock)
{
    TestLinkPeer peer (120.0);
    runFor (sessionAgeToWin);
    joinAndAdopt ([&] { return peer.numPeers(); }, 120.0, [&] { return peer.read().phase; });

    // The beat clock jumps by 0.3 beat (150 ms), as the tracker may move it.
    const auto now = clock.nowSeconds();
    beatClock.setBeatAt (beatClock.beatsAt (now) + 0.3, now);

    std::vector<double> worstPerSecond (20, 0.0);
    const auto start = clock.nowSeconds();

    runUntil ([&] {
        const auto second = (size_t) (clock.nowSeconds() - start);

        if (second < worstPerSecond.size())
            worstPerSecond[second] = std::max (worstPerSecond[second], std::abs (errorMs (peer)));

        return false;
    }, 20.0);

    std::cout << "phase error, worst |ms| per second:";
    for (auto e : worstPerSecond)
        std::cout << ' ' << juce::String (e, 2);
    std::cout << std::endl;

    EXPECT_GT (worstPerSecond[0], 100.0);
    EXPECT_LT (worstPerSecond[5], worstPerSecond[0] / 4.0);

    // Observed under 1 ms from second 8 on; held with margin.
    for (size_t i = 10; i < worstPerSecond.size(); ++i)
        EXPECT_LT (worstPerSecond[i], 3.0) << "second " << i;
}

TEST_F (LinkFixture, FollowsOctavesAndPullsBackOtherTempos)
{
    struct Case
    {
        double peerBpm, sessionBpm;
        float multiplier;
    };

    for (auto c : { Case { 240.0, 240.0, 2.0f }, Case { 60.0, 60.0, 0.5f }, Case { 130.0, 120.0, 1.0f } })
    {
        SCOPED_TRACE (c.peerBpm);
        beatClock.set ({});
        TestLinkPeer peer (120.0);
        runFor (sessionAgeToWin);
        joinAndAdopt ([&] { return peer.numPeers(); }, 120.0, [&] { return peer.read().phase; });
        runFor (1.0);

        peer.setTempo (c.peerBpm);
        runFor (3.0);

        auto closest = 1.0e9;
        runUntil ([&] {
            const auto t = peer.read().tempo;
            EXPECT_NEAR (t, c.sessionBpm, 10.01); // Link sends the tempo as whole microseconds per beat
            closest = std::min (closest, std::abs (t - c.sessionBpm));
            return false;
        }, 3.0);

        EXPECT_LT (closest, 1e-3);
        EXPECT_FLOAT_EQ (output->getTempoMultiplier(), c.multiplier);
        EXPECT_DOUBLE_EQ (beatClock.getTempo(), 120.0) << "the beat clock is not moved";

        output.reset();
    }
}

// In bars of four, and of three with Beats Per Bar 3: the peer reads the
// session at the quantum of that bar length and sees its bar start at RESYNC.
TEST_F (LinkFixture, ResyncStartsTheSessionBarNowAndTakesItsBeatCount)
{
    for (const auto beatsPerBar : { 4, 3 })
    {
        SCOPED_TRACE (juce::String (beatsPerBar) + " beats per bar");
        const auto bar = (double) beatsPerBar;
        beatClock.set ({});
        beatClock.setBeatsPerBar (beatsPerBar);

        TestLinkPeer peer (120.0);
        runFor (sessionAgeToWin);
        joinAndAdopt ([&] { return peer.numPeers(); }, 120.0, [&] { return peer.read (bar).phase; });
        EXPECT_EQ (output->quantum(), bar);
        runFor (1.0);

        // Mid-bar, so that the bar start really moves.
        ASSERT_TRUE (runUntil ([&] { return std::abs (beatClock.barPositionAt (clock.nowSeconds()) - 1.5) < 0.2; }, 3.0));

        const auto now = clock.nowSeconds();
        const auto sessionBefore = peer.beatAtLocal (now, bar);
        beatClock.resyncToBar (now);
        output->alignBarStart (now);

        const auto s = beatClock.read();
        EXPECT_EQ (s.referenceTime, now);
        EXPECT_LT (distanceToBarStart (s.beatOffset, bar), 2e-3) << "within 1 ms of a bar start";

        // The peer sees the bar start at that moment (within 1 ms), once the change has reached it.
        runFor (0.3);
        const auto sessionAfter = peer.beatAtLocal (now, bar);
        EXPECT_GT (std::abs (sessionAfter - sessionBefore), 0.5) << "the session's bar start moved";
        EXPECT_LT (distanceToBarStart (sessionAfter, bar), 2e-3);
        EXPECT_LT (distanceToBarStart (output->transportBeat() - beatClock.beatsAt (clock.nowSeconds()), bar), 2e-3)
            << "the beat clock counts Ostra's session beats";

        output.reset();
    }
}

TEST_F (LinkFixture, DisablingLeavesTheSessionAndEnablingRejoins)
{
    TestLinkPeer peer (120.0);
    output = std::make_unique<LinkOutput> (beatClock, clock);

    for (int round = 0; round < 2; ++round)
    {
        auto t0 = clock.nowSeconds();
        output->enable (true);
        ASSERT_TRUE (runUntil ([&] { return peer.numPeers() == 1; }, 3.0));
        std::cout << "enable to first peer seen: " << juce::String ((clock.nowSeconds() - t0) * 1000.0, 1) << " ms" << std::endl;

        t0 = clock.nowSeconds();
        output->enable (false);
        ASSERT_TRUE (runUntil ([&] { return peer.numPeers() == 0; }, 5.0));
        std::cout << "disable to peer seeing none: " << juce::String ((clock.nowSeconds() - t0) * 1000.0, 1) << " ms" << std::endl;
    }

    // Destruction leaves the session too.
    output->enable (true);
    ASSERT_TRUE (runUntil ([&] { return peer.numPeers() == 1; }, 3.0));
    output.reset();
    EXPECT_TRUE (runUntil ([&] { return peer.numPeers() == 0; }, 5.0));
}

TEST_F (LinkFixture, PeerCountHandlerIsCalledOnLinksThreadWithEveryChange)
{
    std::mutex lock;
    std::vector<std::size_t> reports;
    bool onMessageThread = false;

    output = std::make_unique<LinkOutput> (beatClock, clock);
    output->setPeersChangedHandler ([&] (std::size_t n) {
        const std::lock_guard<std::mutex> l (lock);
        onMessageThread = onMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread();
        reports.push_back (n);
    });

    auto reported = [&] {
        const std::lock_guard<std::mutex> l (lock);
        return reports;
    };

    output->enable (true);
    TestLinkPeer first (120.0);
    ASSERT_TRUE (runUntil ([&] { return ! reported().empty() && reported().back() == 1; }, 3.0));
    TestLinkPeer second (120.0);
    ASSERT_TRUE (runUntil ([&] { return reported().back() == 2; }, 3.0));
    second.enable (false);
    ASSERT_TRUE (runUntil ([&] { return reported().back() == 1; }, 5.0));
    first.enable (false);
    ASSERT_TRUE (runUntil ([&] { return reported().back() == 0; }, 5.0));

    EXPECT_EQ (reported(), (std::vector<std::size_t> { 1, 2, 1, 0 }));
    EXPECT_FALSE (onMessageThread);

    // Dropped: later changes reach nobody.
    output->setPeersChangedHandler ({});
    first.enable (true);
    ASSERT_TRUE (runUntil ([&] { return output->numPeers() == 1; }, 3.0));
    EXPECT_EQ (reported().size(), 4u);
}

TEST_F (LinkFixture, DroppingThePeerHandlerWaitsForACallUnderWay)
{
    // The session drops the handler before it destroys the page the handler
    // reaches: a report that Link's thread is still delivering must be over
    // by then.
    std::atomic<bool> entered { false }, finished { false };

    output = std::make_unique<LinkOutput> (beatClock, clock);
    output->setPeersChangedHandler ([&] (std::size_t) {
        if (entered.exchange (true))
            return;

        juce::Thread::sleep (300); // a slow page, or a descheduled thread
        finished = true;
    });

    output->enable (true);
    TestLinkPeer peer (120.0);
    ASSERT_TRUE (runUntil ([&] { return entered.load(); }, 5.0));

    output->setPeersChangedHandler ({});
    EXPECT_TRUE (finished.load()) << "the handler was still running after it was dropped";
}

TEST_F (LinkFixture, FirstPeerReportIsPassedOnEvenWhenZero)
{
    // A peer comes and goes before the handler exists: the handler's first
    // report is the 0 that follows, and it is passed on.
    TestLinkPeer peer (120.0);
    output = std::make_unique<LinkOutput> (beatClock, clock);
    output->enable (true);
    ASSERT_TRUE (runUntil ([&] { return output->numPeers() == 1; }, 3.0));

    std::mutex lock;
    std::vector<std::size_t> reports;
    output->setPeersChangedHandler ([&] (std::size_t n) {
        const std::lock_guard<std::mutex> l (lock);
        reports.push_back (n);
    });

    peer.enable (false);
    ASSERT_TRUE (runUntil ([&] { const std::lock_guard<std::mutex> l (lock); return ! reports.empty(); }, 5.0));

    const std::lock_guard<std::mutex> l (lock);
    EXPECT_EQ (reports, (std::vector<std::size_t> { 0 }));
}

//==============================================================================
TEST_F (LinkFixture, LinkHutSessionIsJoinedLeftAndRejoined)
{
    LinkHutProcess hut;
    ASSERT_TRUE (hut.waitFor ([] (auto s) { return s.valid; }, 5000)) << "LinkHut did not start";

    hut.press ("a");
    hut.press (std::string (10, 'e'), 60);
    ASSERT_TRUE (hut.waitFor ([] (auto s) { return s.enabled && std::abs (s.tempo - 130.0) < 0.01; }, 3000));

    joinAndAdopt ([&] { return (std::size_t) std::max (0, hut.status().peers); }, 130.0);
    EXPECT_NEAR (beatClock.getTempo(), 130.0, 1e-3);

    runFor (2.0);
    EXPECT_NEAR (hut.status().tempo, 130.0, 10.0);

    output->enable (false);
    EXPECT_TRUE (hut.waitFor ([] (auto s) { return s.peers == 0; }, 5000));
    output->enable (true);
    EXPECT_TRUE (runUntil ([&] { return hut.status().peers == 1; }, 3.0));
}

TEST_F (LinkFixture, LinkHutAtOneThirtyIsPulledBack)
{
    LinkHutProcess hut;
    ASSERT_TRUE (hut.waitFor ([] (auto s) { return s.valid; }, 5000)) << "LinkHut did not start";

    output = std::make_unique<LinkOutput> (beatClock, clock);
    output->enable (true);
    ASSERT_TRUE (runUntil ([&] { return output->isInitialised(); }, 3.0));

    hut.press ("a");
    ASSERT_TRUE (runUntil ([&] { return hut.status().peers == 1; }, 3.0));
    ASSERT_TRUE (runUntil ([&] { return std::abs (hut.status().tempo - 120.0) < 0.01; }, 3.0));

    // Ten quick presses in LinkHut: 120 -> 130 between two of Ostra's ticks.
    hut.press (std::string (10, 'e'), 15);
    runFor (3.0);

    auto closest = 1.0e9;
    runUntil ([&] {
        const auto t = hut.status().tempo;
        EXPECT_NEAR (t, 120.0, 10.0);
        closest = std::min (closest, std::abs (t - 120.0));
        return false;
    }, 3.0);

    EXPECT_LT (closest, 0.01);
    EXPECT_DOUBLE_EQ (beatClock.getTempo(), 120.0);
}

TEST_F (LinkFixture, DoubledAndHalvedTempoReachTheSessionLikeAnyTempoChange)
{
    TestLinkPeer peer (120.0);
    runFor (sessionAgeToWin);
    joinAndAdopt ([&] { return peer.numPeers(); }, 120.0, [&] { return peer.read().phase; });
    ASSERT_FLOAT_EQ (output->getTempoMultiplier(), 1.0f);

    for (auto [factor, sessionBpm] : { std::pair { 2.0, 240.0 }, { 0.5, 120.0 }, { 0.5, 60.0 } })
    {
        SCOPED_TRACE ("x" + std::to_string (factor) + " to " + std::to_string (sessionBpm));
        ASSERT_TRUE (beatClock.scaleTempo (factor, clock.nowSeconds()));

        // Exact between nudges; Link sends the tempo as whole microseconds per beat.
        EXPECT_TRUE (runUntil ([&] { return std::abs (peer.read().tempo - sessionBpm) < 1e-3; }, 4.0))
            << peer.read().tempo;
        EXPECT_FLOAT_EQ (output->getTempoMultiplier(), 1.0f) << "Ostra's own change is no octave change";
    }
}
