/*
 * Runs OfflineAnalysis::run over WAV files written to a scratch folder and checks what it reports
 * through a Recorder listener. The Recorder logs each callback as text in the order it arrived, so
 * tests can check the interleaving of ticks, taps, beats and block feeds as well as the values
 * themselves. Most tests analyse silent files, where the expected beats come only from the taps
 * and resyncs handed in. The last test renders the demo loop instead and checks the tempo the
 * analysis ends on and how soon it becomes confident.
 */
#include "DemoLoop.h"
#include "Diagnostics.h"
#include "OfflineAnalysis.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace
{
    // Records every event of a run in order, as text, plus the raw values.
    struct Recorder final : OfflineAnalysis::Listener
    {
        // Keeps the clock state seen right after each action. The block-start test reads the first
        // one for its reference time and beat offset.
        void actionApplied (const TimedAction& action, const BeatClockState& clock) override
        {
            // Any kind other than tap is logged as "resync".
            events.push_back ((action.kind == TimedAction::Kind::tap ? "tap " : "resync ") + fixed (action.time));
            clocksAfterActions.push_back (clock);
        }

        // Beat times are kept raw for numeric comparison and as text so their order against other
        // events can be checked.
        void beatListed (double t) override
        {
            beats.push_back (t);
            events.push_back ("beat " + fixed (t));
        }
        // The count is logged as an exact integer, so a test can look for one specific value such
        // as 201 * 512.
        void blockFed (std::int64_t fed) override { events.push_back ("fed " + std::to_string (fed)); }

        void ticked (double now, const BeatClockState&, int) override
        {
            tickTimes.push_back (now);
            events.push_back ("tick " + fixed (now));
        }

        // Only the time and whether the cycle ran are kept. The late-action test uses these to
        // find the first cycles after a tap.
        void cycleRan (double now, const RealtimeTracker::CycleReport& report, const BeatClockState&) override
        {
            cycles.push_back ({ now, report.ran });
        }

        // Four decimals make event strings exact to compare: 3.2 becomes "3.2000". Times that
        // differ only past the fourth decimal give the same text.
        static std::string fixed (double t)
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%.4f", t);
            return text;
        }

        // Returns the position of the first matching event only, or npos. Tests compare these
        // positions to check ordering.
        size_t indexOf (const std::string& event) const
        {
            const auto it = std::find (events.begin(), events.end(), event);
            return it == events.end() ? std::string::npos : (size_t) (it - events.begin());
        }

        std::vector<std::string> events;
        std::vector<BeatClockState> clocksAfterActions;
        std::vector<double> beats, tickTimes;
        std::vector<std::pair<double, bool>> cycles;
    };

    // Taps print "tapCount" lines; keep them out of the test log.
    class QuietDiagnostics final
    {
    public:
        // Redirects diagnostics to a private sink for as long as the object lives. The destructor
        // body runs before the sink member is destroyed, so the stream is pointed back at
        // std::cout while the sink still exists. It restores std::cout whatever stream was set
        // before.
        QuietDiagnostics() { EngineDiagnostics::setStream (sink); }
        ~QuietDiagnostics() { EngineDiagnostics::setStream (std::cout); }

    private:
        std::ostringstream sink;
    };

    // Writes silence of the given length, reads it back and analyses it. Locals are destroyed in
    // reverse order, so the reader closes before the scratch folder deletes the file. The run has
    // finished by then.
    OfflineAnalysis::Result analyseSilence (std::int64_t frames, double rate, std::vector<TimedAction> actions,
                                            Recorder& recorder, int channels = 2)
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("silence.wav");
        writeSilentWav (file, frames, rate, channels);
        auto reader = openWav (file);

        if (reader == nullptr)
            throw std::runtime_error ("the test file could not be read back");

        // The actions are handed over in the order given, with no sorting done here.
        return OfflineAnalysis::run (*reader, std::move (actions), recorder);
    }

    // Keeps the times in the order written, which is why the out-of-order case exercises the
    // analysis's own time ordering.
    std::vector<TimedAction> taps (std::initializer_list<double> times)
    {
        std::vector<TimedAction> actions;

        for (auto t : times)
            actions.push_back ({ TimedAction::Kind::tap, t });

        return actions;
    }
}

TEST (OfflineAnalysis, TicksOncePerTenthOfASecondAtTheEndOfTheBlockThatCompletesIt)
{
    struct Case
    {
        double rate;
        std::int64_t frames;
        int channels;
    };

    const Case cases[] = {
        { 44100.0, 44100 * 2 + 300, 2 }, // 2.0068 s: 20 ticks
        { 48000.0, 4800 * 25, 1 },       // exactly 2.5 s, a tick on the very last frame
        { 32000.0, 3200 * 7 - 1, 2 },    // one frame short of 0.7 s: 6 ticks
        { 22050.0, 1000, 2 },            // shorter than a tenth: none
        { 44100.0, 0, 2 },               // empty file
        { 4000.0, 4000 * 3 + 5, 6 },     // six channels; 128 ms blocks, some completing two tenths
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.frames) + " frames");
        Recorder recorder;
        const auto result = analyseSilence (c.frames, c.rate, {}, recorder, c.channels);

        // Integer division floors the count, so a tick is counted only for each full tenth of a
        // second of frames. For 44100 × 2 + 300 frames this gives 885000 / 44100 = 20. For 3200 ×
        // 7 − 1 it gives 223990 / 32000 = 6. For 1000 frames at 22050 Hz it gives 0.
        const auto expectedTicks = (c.frames * 10) / (std::int64_t) c.rate;
        EXPECT_EQ (result.ticks, expectedTicks);
        EXPECT_EQ (result.framesFed, c.frames);
        ASSERT_EQ ((std::int64_t) recorder.tickTimes.size(), expectedTicks);

        // Tick k comes after the first block whose end reaches k tenths, and at
        // that block's end; several ticks may share one block when blocks are long.
        for (std::int64_t k = 1; k <= expectedTicks; ++k)
        {
            // Tick k falls due at frame k × rate / 10. Its expected time is the end of the first
            // block reaching that frame, or the file's end if the last block is short. At 4000 Hz
            // with 512-frame blocks, tick 4 is due at frame 1600 and tick 5 at frame 2000. Both
            // fall in the fourth block, so both are expected at 2048 / 4000 = 0.512 s.
            const auto due = (double) k * c.rate / 10.0;
            const auto blocks = (std::int64_t) std::ceil (due / OfflineAnalysis::blockSize);
            const auto fed = std::min (blocks * OfflineAnalysis::blockSize, c.frames);
            EXPECT_DOUBLE_EQ (recorder.tickTimes[(size_t) k - 1], (double) fed / c.rate) << "tick " << k;
        }
    }
}

TEST (OfflineAnalysis, ATapAtABlockStartComesAfterTheEarlierTicksAndBeforeThatBlocksBeats)
{
    // At 32 kHz a block lasts 16 ms, so 3.2 s is the start of block 200 and
    // also the moment of the tick that block 199 completes.
    const QuietDiagnostics quiet;
    Recorder recorder;
    // 3.2 s at 32 kHz is frame 102400, exactly 200 blocks of 512. The block starting there is the
    // 201st and ends at frame 201 × 512.
    analyseSilence (32000 * 5, 32000.0, taps ({ 3.2 }), recorder);

    const auto tick = recorder.indexOf ("tick 3.2000");
    const auto tap = recorder.indexOf ("tap 3.2000");
    const auto beat = recorder.indexOf ("beat 3.2000");
    const auto fed = recorder.indexOf ("fed " + std::to_string (201 * 512));

    ASSERT_NE (tick, std::string::npos);
    ASSERT_NE (tap, std::string::npos);
    ASSERT_NE (beat, std::string::npos) << "the first tap of a sequence puts a beat on itself";
    ASSERT_NE (fed, std::string::npos);
    // Expected order: the tick completed by block 199, then the tap at the start of the next
    // block, then the beat the tap places, then that block being fed.
    EXPECT_LT (tick, tap);
    EXPECT_LT (tap, beat);
    EXPECT_LT (beat, fed);

    // The tap ran with its own time as now.
    ASSERT_EQ (recorder.clocksAfterActions.size(), 1u);
    // A reference time of exactly 3.2, rather than a block end, shows the tap was applied with its
    // own time as now.
    EXPECT_DOUBLE_EQ (recorder.clocksAfterActions[0].referenceTime, 3.2);
    EXPECT_DOUBLE_EQ (recorder.clocksAfterActions[0].beatOffset, 6.0);
}

TEST (OfflineAnalysis, BeatsFollowTheClockThroughTapsAndResyncs)
{
    struct Case
    {
        const char* name;
        std::vector<TimedAction> actions;
        std::vector<double> expectedBeats;
    };

    // Lists from, from + step, and so on, strictly below until. The 1e-9 margin stops accumulated
    // rounding from adding a point at the boundary. For example, every (0, 0.5, 3.3) gives seven
    // beats, 0 to 3.0.
    auto every = [] (double from, double step, double until) {
        std::vector<double> beats;

        for (auto i = 0; from + i * step < until - 1.0e-9; ++i)
            beats.push_back (from + i * step);

        return beats;
    };

    // Concatenates two beat lists: the grid before an action, then the grid it sets up.
    auto join = [] (std::vector<double> a, const std::vector<double>& b) {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // Each case expects the 0.5 s grid of 120 BPM up to the action, then a new grid from it. Five
    // taps 0.4 s apart mean 60 / 0.4 = 150 BPM, with beats every 0.4 s from 5.6 s. The fourth case
    // passes the same taps shuffled and expects the same beats.
    const Case cases[] = {
        { "nothing: 120 BPM from 0", {}, every (0.0, 0.5, 8.0) },
        { "resync at 3.3 s starts a bar there", { { TimedAction::Kind::resync, 3.3 } }, join (every (0.0, 0.5, 3.3), every (3.3, 0.5, 8.0)) },
        { "five taps 0.4 s apart: 150 BPM on the last tap",
          taps ({ 4.0, 4.4, 4.8, 5.2, 5.6 }),
          join (every (0.0, 0.5, 5.6), every (5.6, 0.4, 8.0)) },
        { "taps given out of order are applied in time order",
          taps ({ 5.6, 4.0, 5.2, 4.4, 4.8 }),
          join (every (0.0, 0.5, 5.6), every (5.6, 0.4, 8.0)) },
    };

    const QuietDiagnostics quiet;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recorder recorder;
        // Eight seconds of stereo silence at 44.1 kHz.
        analyseSilence (44100 * 8, 44100.0, c.actions, recorder);

        ASSERT_EQ (recorder.beats.size(), c.expectedBeats.size());

        for (size_t i = 0; i < c.expectedBeats.size(); ++i)
            EXPECT_NEAR (recorder.beats[i], c.expectedBeats[i], 1.0e-9) << "beat " << i;
    }
}

TEST (OfflineAnalysis, TheFirstCycleAfterATapIsSkippedAndLateActionsAreIgnored)
{
    const QuietDiagnostics quiet;
    Recorder recorder;
    // The tap makes 3.1 s beat 6, so bars start at 4.1 and 6.1 s. A tap at
    // the very end of the file is too late.
    const auto result = analyseSilence (44100 * 8, 44100.0, taps ({ 3.1, 8.0, 9.5 }), recorder);

    // The file ends at 8.0 s, so a tap at 8.0 and one at 9.5 are both expected to be ignored.
    EXPECT_EQ (result.actionsIgnored, 2);

    std::vector<std::pair<double, bool>> afterTap;

    // Keeps only cycles reported strictly after the tap. The first of them must not have run and
    // the second must have.
    for (const auto& cycle : recorder.cycles)
        if (cycle.first > 3.1)
            afterTap.push_back (cycle);

    ASSERT_GE (afterTap.size(), 2u);
    EXPECT_FALSE (afterTap[0].second);
    EXPECT_TRUE (afterTap[1].second);
}

TEST (OfflineAnalysis, FindsTheTempoOfTheDemoLoop)
{
    DemoLoopParameters loop;
    // Twenty seconds of the loop, so the confidence deadline of 10 s falls in its first half.
    loop.seconds = 20.0;
    ScratchFolder scratch;
    const auto file = scratch.file ("demo.wav");
    writeWav (file, renderDemoLoop (loop), loop.sampleRate);
    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);

    Recorder recorder;
    const auto result = OfflineAnalysis::run (*reader, {}, recorder);

    // The final tempo must lie within 0.5 BPM of the tempo the loop was rendered at.
    EXPECT_NEAR (result.finalClock.tempo, loop.tempo, 0.5);
    ASSERT_TRUE (result.firstConfidentTime.has_value());
    EXPECT_LT (*result.firstConfidentTime, 10.0);
}
