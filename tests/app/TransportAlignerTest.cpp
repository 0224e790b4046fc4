/*
 * Tests TransportAligner, which keeps a session transport in phase with a local BeatClock. It runs
 * against SimulatedTransport, a linear beat count on a ManualClock that records every tempo the
 * aligner commits and every adoption. The timer is stopped and the tests call tick() at chosen
 * times: they set the session beat, the local clock's beat and the time, then check adoption,
 * nudge state, commits and the tempo multiplier. phaseLead and correctionFor are checked on their
 * own first. Peer tempo changes reach the aligner only through transportTempoChangedElsewhere,
 * which the aligner's own commits never call here.
 */
#include "TransportAligner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // The simulated time between two timer ticks, used to step the longer loops.
    constexpr double tickSeconds = TransportAligner::timerPeriodMs / 1000.0;

    // A session of the test's own, on the same simulated clock: a tempo and a
    // beat count that runs linearly from a reference time.
    class SimulatedTransport final : public TransportAligner
    {
    public:
        SimulatedTransport (BeatClock& bc, const ManualClock& c)
            : TransportAligner (bc, c), clock (c)
        {
            stopTimer(); // the test drives tick() itself
        }

        // A straight line through (refTime, refBeat) at the current tempo; times before refTime
        // give earlier, possibly negative, beats.
        double beatAt (double t) const { return refBeat + (t - refTime) * tempo / 60.0; }

        double transportPhase() override
        {
            // fmod keeps the sign of a negative beat, so a negative result is moved up by one
            // quantum into [0, quantum).
            const auto p = std::fmod (beatAt (clock.nowSeconds()), quantum());
            return p < 0.0 ? p + quantum() : p;
        }

        double transportBeat() override { return beatAt (clock.nowSeconds()); }
        double transportTempo() override { return tempo; }

        void setTransportTempo (double bpm) override
        {
            // Like Link: clamped, beat continuous at the moment of the change.
            retime (std::clamp (bpm, 20.0, 999.0));
            // Every tempo the aligner sets is recorded after clamping; the tests count and check
            // these commits.
            commits.push_back (tempo);
        }

        void alignToTransport() override
        {
            ++adoptions;
            // Adopts the session's beat and tempo at the current time.
            adoptTransport (transportBeat(), tempo);
        }

        // Another peer changes the session tempo.
        void peerSetsTempo (double bpm)
        {
            // The session is retimed first, so the aligner sees the new tempo with the beat
            // continuous.
            retime (bpm);
            transportTempoChangedElsewhere (bpm);
        }

        void setBeatNow (double beat)
        {
            refBeat = beat;
            refTime = clock.nowSeconds();
        }

        double tempo = 120.0;
        std::vector<double> commits;
        int adoptions = 0;

    private:
        void retime (double bpm)
        {
            const auto now = clock.nowSeconds();
            // The beat at now is taken at the old tempo before the tempo changes, so the count has
            // no jump.
            refBeat = beatAt (now);
            refTime = now;
            tempo = bpm;
        }

        const ManualClock& clock;
        double refTime = 0.0;
        double refBeat = 0.0;
    };

    struct AlignerFixture : ::testing::Test
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ManualClock clock { 100.0 };
        BeatClock beatClock;
        // Declared after clock and beatClock, which it takes by reference, so both are built
        // before it.
        SimulatedTransport transport { beatClock, clock };

        void tickAt (double t)
        {
            clock.setSeconds (t);
            transport.tick();
        }

        // Initialised, with the beat clock and the session both at beat 0 at t = 100.
        void startInPhase (double bpm = 120.0)
        {
            transport.tempo = bpm;
            transport.setBeatNow (0.0);
            // The first tick at 100 s initialises the aligner.
            tickAt (100.0);
            ASSERT_TRUE (transport.isInitialised());
            // Commits from start-up are dropped, so each test counts only its own.
            transport.commits.clear();
        }

        // The local clock's lead over the session now, in beats of the local clock.
        double leadNow() const
        {
            const auto t = clock.nowSeconds();
            const auto m = (double) transport.getTempoMultiplier();
            // The session's place in a bar of 4 is divided by the multiplier to give local beats:
            // at ×2, session beat 3 is local 1.5, phase 0.5.
            return TransportAligner::phaseLead (std::fmod (beatClock.barPositionAt (t), 1.0),
                                                std::fmod (std::fmod (transport.beatAt (t), 4.0) / m, 1.0));
        }
    };
}

//==============================================================================
TEST (TransportAlignerMaths, PhaseLeadIsInHalfOpenHalfBeat)
{
    struct Case
    {
        double local, transport, lead;
    };

    // The lead wraps into (−0.5, 0.5]: 0.95 against 0.05 is 0.1 behind, not 0.9 ahead, and exactly
    // half a beat counts as a lead either way.
    for (auto c : { Case { 0.10, 0.00, 0.10 }, Case { 0.00, 0.10, -0.10 },
                    Case { 0.95, 0.05, -0.10 }, Case { 0.05, 0.95, 0.10 },
                    Case { 0.75, 0.25, 0.50 }, Case { 0.25, 0.75, 0.50 }, // exactly half a beat is a lead
                    Case { 0.30, 0.30, 0.00 } })
    {
        EXPECT_NEAR (TransportAligner::phaseLead (c.local, c.transport), c.lead, 1e-12)
            << "local " << c.local << " transport " << c.transport;
    }
}

TEST (TransportAlignerMaths, CorrectionIsThirtyBpmPerBeatAt120AndClamped)
{
    struct Case
    {
        double lead, tempo, bpm;
    };

    // lead × 3600 / tempo: 0.1 at 120 is 3, at 60 is 6, at 170 is 360/170. At 120 the result is
    // limited to ±10, so 0.34 (10.2) gives 10.
    for (auto c : { Case { 0.1, 120.0, 3.0 }, Case { -0.1, 120.0, -3.0 },
                    Case { 0.33, 120.0, 9.9 }, Case { 0.34, 120.0, 10.0 },
                    Case { 0.5, 120.0, 10.0 }, Case { -0.5, 120.0, -10.0 },
                    Case { 0.1, 60.0, 6.0 }, Case { 0.1, 170.0, 360.0 / 170.0 } })
    {
        EXPECT_NEAR (TransportAligner::correctionFor (c.lead, c.tempo), c.bpm, 1e-9)
            << "lead " << c.lead << " at " << c.tempo;
    }
}

//==============================================================================
TEST_F (AlignerFixture, StartUpAdoptionFoldsTheSessionTempoAroundOneTwenty)
{
    struct Case
    {
        double sessionBpm, sessionBeat, clockBpm, clockBeat;
        int beatsPerBar = 4;
    };

    // Tempi are moved by octaves toward 120: 60 → 120, 240 → 120, 84 → 168, 999 → 999/8 = 124.875.
    // 170 is halved because log2(170/120) is just above 0.5, while 169 stays.
    for (auto c : { Case { 60.0, 7.25, 120.0, 7.25 },
                    Case { 170.0, 3.0, 85.0, 3.0 }, // log2 (170/120) is just above one half
                    Case { 169.0, 3.0, 169.0, 3.0 },
                    Case { 130.0, 10.5, 130.0, 10.5 },
                    Case { 240.0, 1.0, 120.0, 1.0 },
                    Case { 84.0, 1.0, 168.0, 1.0 },
                    Case { 999.0, 1.0, 124.875, 1.0 },
                    // b <= 0 moves on by whole bars and keeps its place in the bar
                    Case { 120.0, 0.0, 120.0, 4.0 },
                    Case { 120.0, -0.5, 120.0, 3.5 },
                    Case { 120.0, -0.25, 120.0, 3.75 },
                    Case { 120.0, -5.0, 120.0, 3.0 },
                    // in bars of three, by bars of three
                    Case { 120.0, 0.0, 120.0, 3.0, 3 },
                    Case { 120.0, -0.5, 120.0, 2.5, 3 },
                    Case { 120.0, -5.0, 120.0, 1.0, 3 } })
    {
        BeatClock bc;
        bc.setBeatsPerBar (c.beatsPerBar);
        ManualClock clk { 50.0 };
        SimulatedTransport t { bc, clk };
        t.tempo = c.sessionBpm;

        // Half a second after the clock's start at 50 s, the tick adopts there: the reference time
        // is 50.5.
        clk.setSeconds (50.5);
        t.setBeatNow (c.sessionBeat); // the session's beat at the moment of the first tick
        t.tick();

        const auto s = bc.read();
        EXPECT_EQ (t.adoptions, 1);
        EXPECT_DOUBLE_EQ (s.tempo, c.clockBpm) << "session at " << c.sessionBpm;
        EXPECT_DOUBLE_EQ (s.beatOffset, c.clockBeat) << "session beat " << c.sessionBeat;
        EXPECT_DOUBLE_EQ (s.referenceTime, 50.5);
        EXPECT_TRUE (t.commits.empty()) << "adoption never sets the session";
    }
}

TEST_F (AlignerFixture, LoopRunsThroughItsStates)
{
    // Session 0.1 beat behind the local clock at 120 BPM: every nudge is +3.
    transport.setBeatNow (0.0);
    clock.setSeconds (0.5);
    transport.tick();
    // The aligner is still uninitialised after this tick.
    EXPECT_FALSE (transport.isInitialised()) << "no tick acts within 1 s of time 0";

    tickAt (100.0);
    EXPECT_TRUE (transport.isInitialised());
    EXPECT_FALSE (transport.isNudging());
    EXPECT_EQ (transport.adoptions, 1);

    // The local clock is at beat 0.1 and the session at beat 0, both at 100 s, a lead of 0.1 beat.
    beatClock.setBeatAt (0.1, 100.0);
    transport.setBeatNow (0.0);

    struct Step
    {
        double t;
        bool nudging;
        std::size_t commits;
    };

    for (auto s : { Step { 100.333, true, 1 }, // a new nudge: lastNudgeTime is still 0
                    Step { 100.666, true, 1 },
                    Step { 100.999, true, 1 },
                    Step { 101.332, true, 1 },  // 0.999 s: not more than 1 s yet
                    Step { 101.334, false, 2 }, // exact tempo back
                    Step { 101.667, true, 3 },  // next nudge
                    Step { 102.000, true, 3 } })
    {
        tickAt (s.t);
        EXPECT_EQ (transport.isNudging(), s.nudging) << "at " << s.t;
        EXPECT_EQ (transport.commits.size(), s.commits) << "at " << s.t;
    }

    EXPECT_EQ (transport.adoptions, 1);
    ASSERT_EQ (transport.commits.size(), 3u);
    // 0.1 × 3600 / 120 = 3, so the first nudge commits 123.
    EXPECT_NEAR (transport.commits[0], 123.0, 1e-9);
    EXPECT_DOUBLE_EQ (transport.commits[1], 120.0);
    EXPECT_GT (transport.commits[2], 120.0);
    EXPECT_LT (transport.commits[2], 123.0) << "the first nudge closed part of the gap";
    // The last nudge time is the third commit's tick, 101.667 s.
    EXPECT_DOUBLE_EQ (transport.getLastNudgeTime(), 101.667);
}

TEST_F (AlignerFixture, ExactTempoIsNotRecommittedWhenAlreadyThere)
{
    startInPhase();
    // In phase, so the correction is 0 and the nudge commits 120 itself.
    tickAt (100.5); // nudge by 0
    ASSERT_EQ (transport.commits.size(), 1u);
    EXPECT_DOUBLE_EQ (transport.commits[0], 120.0);

    tickAt (101.6); // ends the nudge; session already at 120
    EXPECT_FALSE (transport.isNudging());
    EXPECT_EQ (transport.commits.size(), 1u);
}

TEST_F (AlignerFixture, FirstNudgeForLeadsAtOneTwenty)
{
    struct Case
    {
        double lead, bpm;
    };

    // Nudges from 120: 0.1 gives +3 and −0.1 gives −3. 0.4 would give 12 and 0.5 would give 15,
    // both held at +10 (130), and −0.4 at −10 (110). A lead of 0 commits 120.
    for (auto c : { Case { 0.1, 123.0 }, Case { -0.1, 117.0 }, Case { 0.5, 130.0 },
                    Case { 0.4, 130.0 }, Case { -0.4, 110.0 }, Case { 0.0, 120.0 } })
    {
        BeatClock bc;
        ManualClock clk { 100.0 };
        SimulatedTransport t { bc, clk };
        t.setBeatNow (0.0);
        t.tick(); // adopts beat 4 at 100
        // Local beat 8 + lead against session beat 0: whole beats drop out, so the phase gap is
        // the lead.
        bc.setBeatAt (8.0 + c.lead, 100.0);
        t.setBeatNow (0.0);

        clk.setSeconds (100.333);
        t.tick();
        ASSERT_EQ (t.commits.size(), 1u);
        EXPECT_NEAR (t.commits[0], c.bpm, 1e-9) << "lead " << c.lead;
    }
}

TEST_F (AlignerFixture, LatencyCompensationReadsTheLocalClockInThePast)
{
    // Without compensation the local clock leads by 0.1 beat; read 50 ms
    // earlier at 120 BPM it leads by exactly 0.
    startInPhase();
    // 50 ms at 120 BPM is 0.1 beat, the whole lead.
    beatClock.setBeatAt (0.1, 100.0);
    transport.setBeatNow (0.0);
    transport.setLatencyCompensationMs (50.0);

    tickAt (100.5);
    ASSERT_EQ (transport.commits.size(), 1u);
    EXPECT_NEAR (transport.commits[0], 120.0, 1e-9);
    // The nudge time is the tick minus the compensation: 100.5 − 0.05.
    EXPECT_DOUBLE_EQ (transport.getLastNudgeTime(), 100.45);

    // Eligible 50 ms earlier: 1.03 s after the compensated nudge time, 0.98 s after the tick.
    tickAt (101.48);
    EXPECT_FALSE (transport.isNudging());
}

TEST_F (AlignerFixture, WithoutCompensationTheSameTickIsTooEarly)
{
    startInPhase();
    tickAt (100.5);
    EXPECT_DOUBLE_EQ (transport.getLastNudgeTime(), 100.5);

    // 101.48 − 100.5 = 0.98 s, not more than 1 s, so the nudge goes on.
    tickAt (101.48);
    EXPECT_TRUE (transport.isNudging());
}

TEST_F (AlignerFixture, PeerDoublingTheTempoIsFollowedByOctave)
{
    startInPhase();
    tickAt (100.5);
    ASSERT_TRUE (transport.isNudging());

    transport.peerSetsTempo (240.0);
    // 240 / 120 is one octave up, so the multiplier is 2.
    EXPECT_FLOAT_EQ (transport.getTempoMultiplier(), 2.0f);
    EXPECT_FALSE (transport.isNudging());
    // The nudge is dropped and its time reset to 0, so the next tick may nudge at once.
    EXPECT_DOUBLE_EQ (transport.getLastNudgeTime(), 0.0);

    tickAt (100.6); // acts at once, not a second later
    EXPECT_TRUE (transport.isNudging());
    ASSERT_FALSE (transport.commits.empty());
    EXPECT_NEAR (transport.commits.back(), 240.0, 10.0);

    // Over the next 30 s the session stays at the octave and comes into phase
    // (more slowly than at the beat clock's own tempo: a nudge is in session BPM).
    for (double t = 100.933; t < 131.0; t += tickSeconds)
    {
        tickAt (t);
        EXPECT_NEAR (transport.tempo, 240.0, 10.0) << "at " << t;
    }

    // Only the session is nudged; the local beat clock keeps its own tempo.
    EXPECT_DOUBLE_EQ (beatClock.getTempo(), 120.0);
    EXPECT_NEAR (leadNow(), 0.0, 1e-3);
}

TEST_F (AlignerFixture, TempoChangesByOtherPeersSetTheMultiplier)
{
    struct Case
    {
        double peerBpm;
        float multiplier;
    };

    // The multiplier is the octave nearest the peer's tempo over 120: 170 rounds up to 2 and 169
    // down to 1, while 130 is less than half an octave away and stays 1.
    for (auto c : { Case { 240.0, 2.0f }, Case { 60.0, 0.5f }, Case { 130.0, 1.0f },
                    Case { 480.0, 4.0f }, Case { 170.0, 2.0f }, Case { 169.0, 1.0f } })
    {
        BeatClock bc;
        ManualClock clk { 100.0 };
        SimulatedTransport t { bc, clk };
        // Initialises at 120 before the peer changes the tempo.
        t.tick();
        t.peerSetsTempo (c.peerBpm);
        EXPECT_FLOAT_EQ (t.getTempoMultiplier(), c.multiplier) << "peer at " << c.peerBpm;
    }
}

TEST_F (AlignerFixture, PeerAtOneThirtyIsPulledBack)
{
    startInPhase();
    transport.peerSetsTempo (130.0);
    // 130 is within half an octave of 120, so the aligner pulls it back rather than following.
    EXPECT_FLOAT_EQ (transport.getTempoMultiplier(), 1.0f);

    tickAt (100.333);
    ASSERT_EQ (transport.commits.size(), 1u);
    EXPECT_NEAR (transport.commits[0], 120.0, 10.0) << "pulled back on the next tick";

    for (double t = 100.666; t < 110.0; t += tickSeconds)
        tickAt (t);

    // After 10 s of ticks the session is within 1 BPM of 120 and in phase.
    EXPECT_NEAR (transport.tempo, 120.0, 1.0);
    EXPECT_NEAR (leadNow(), 0.0, 0.01);
}

TEST_F (AlignerFixture, SessionPhaseConvergesOnTheBeatClock)
{
    struct Case
    {
        double bpm, lead;
        float multiplier;
    };

    for (auto c : { Case { 120.0, 0.3, 1.0f }, Case { 120.0, -0.45, 1.0f },
                    Case { 90.0, 0.2, 1.0f }, Case { 165.0, -0.25, 1.0f },
                    Case { 120.0, 0.3, 2.0f } })
    {
        BeatClock bc;
        ManualClock clk { 100.0 };
        SimulatedTransport t { bc, clk };
        t.tempo = c.bpm;
        t.tick(); // adopts c.bpm and the session's beat

        if (c.multiplier != 1.0f)
            t.peerSetsTempo (c.bpm * (double) c.multiplier);

        // The local clock is moved by the lead at 100 s, while the session's beat stays where it
        // was.
        bc.setBeatAt (bc.beatsAt (100.0) + c.lead, 100.0);

        // The session's phase is divided by the multiplier to give local beats before the two are
        // compared.
        auto lead = [&] {
            const auto now = clk.nowSeconds();
            return TransportAligner::phaseLead (std::fmod (bc.barPositionAt (now), 1.0),
                                                std::fmod (t.transportPhase() / (double) c.multiplier, 1.0));
        };

        std::vector<double> perSecond;
        auto nextSecond = 100.0;

        for (double now = 100.0; now < 140.0; now += tickSeconds)
        {
            clk.setSeconds (now);
            t.tick();

            // One sample of the absolute lead per simulated second, 40 in all.
            if (now >= nextSecond)
            {
                perSecond.push_back (std::abs (lead()));
                nextSecond += 1.0;
            }
        }

        // The first sample, at 100 s, still shows the full lead.
        EXPECT_NEAR (perSecond.front(), std::abs (c.lead), 1e-9);
        EXPECT_LT (perSecond.back(), 1e-3) << c.bpm << " BPM, lead " << c.lead;

        // Each second's error is no larger than four seconds before it, so the error may swing
        // over shorter spans but does not grow.
        for (size_t i = 4; i < perSecond.size(); ++i)
            EXPECT_LE (perSecond[i], perSecond[i - 4] + 1e-9) << "error grows at second " << i;
    }
}
