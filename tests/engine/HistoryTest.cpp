/*
 * Checks the tempo, long-term tempo and beat histories: which estimates push keeps, and how
 * analyse turns the kept entries into a tempo or phase with a confidence. It also checks how the
 * tracker's estimateTempo and estimateBeat group the per-band results, with membership decided
 * against each group's first member.
 */
#include "Diagnostics.h"
#include "TrackerBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

TEST (TempoHistory, PushKeepsOnlyConfidentEstimatesAndEmptiesAfterFiftyOneMisses)
{
    TempoHistory h;
    // 0.3 is the confidence an estimate must exceed to be kept.
    h.setup ("low", 0.3);

    h.push ({ 120.0, 0.3 });
    EXPECT_EQ (h.writePosition, 0) << "at the threshold is not above it";
    h.push ({ 120.0, 0.31 });
    EXPECT_EQ (h.writePosition, 1);

    // Each estimate at or below the threshold counts as a miss.
    for (int i = 0; i < 50; ++i)
        h.push ({ 90.0, 0.1 });

    EXPECT_EQ (h.entries[0].tempo, 120.0) << "50 misses keep the entries";
    h.push ({ 90.0, 0.1 });
    EXPECT_EQ (h.entries[0].tempo, 0.0) << "the 51st empties them";
    EXPECT_EQ (h.missCount, 0);
    EXPECT_EQ (h.writePosition, 1) << "the write position stays";
}

TEST (TempoHistory, AnalyseCases)
{
    struct Case
    {
        const char* what;
        std::vector<TempoEstimate> entries;
        double currentTempo;
        double tempo, confidence;
    };

    // A single entry has a standard deviation of 0, which gives confidence 0. In the outlier case
    // the eight remaining values sort to 119, 119.5, 120, 120, 120, 120, 120.5 and 121, and their
    // median is 120. At 30 away from the current tempo, the confidence is 0.
    const Case cases[] = {
        { "empty", {}, 120.0, 0.0, 0.0 },
        { "one entry above the mean has sd 0", { { 121.0, 0.9 } }, 120.0, 121.0, 0.0 },
        // Eight agreeing entries around 120 and one far outlier: the outlier
        // drops out at 2 sd, the rest give their median.
        { "outlier removed",
          { { 119.0, 0.8 }, { 120.0, 0.8 }, { 121.0, 0.8 }, { 120.0, 0.8 }, { 119.5, 0.8 }, { 120.5, 0.8 }, { 120.0, 0.8 }, { 120.0, 0.8 }, { 160.0, 0.8 } },
          120.0,
          120.0,
          -1.0 },
        { "far from the current tempo", { { 130.0, 0.8 }, { 130.0, 0.8 }, { 131.0, 0.8 } }, 100.0, 130.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        TempoHistory h;
        h.setup ("low", 0.3);

        for (const auto& e : c.entries)
            h.push (e);

        const auto r = h.analyse (c.currentTempo);
        EXPECT_DOUBLE_EQ (r.tempo, c.tempo) << c.what;

        // A negative expected confidence marks a case where only a lower bound is checked.
        if (c.confidence >= 0.0)
            EXPECT_DOUBLE_EQ (r.confidence, c.confidence) << c.what;
        else
            EXPECT_GT (r.confidence, 0.5) << c.what;
    }
}

TEST (TempoHistory, ConfidenceFallsWithSpreadAndDistance)
{
    TempoHistory h;
    h.setup ("mid", 0.3);

    for (auto t : { 122.0, 123.0, 124.0, 122.0, 123.0, 124.0 })
        h.push ({ t, 0.6 });

    // Mean confidence is 0.3, so all six are selected; median 123, sd sqrt(2/3).
    // Kept: all (|t - 123| <= 1 < 2 sd). m2 = 123, c2 = 0.6, sd2 = sqrt(2/3).
    const auto r = h.analyse (121.0);
    // The spread is the standard deviation divided by 10. The distance factor is sqrt(1 − 2/10)
    // because the median 123 lies 2 from the current 121. The confidence is the product of c2,
    // sqrt(1 − spread) and that factor.
    const auto spread = std::sqrt (2.0 / 3.0) / 10.0;
    EXPECT_DOUBLE_EQ (r.tempo, 123.0);
    EXPECT_DOUBLE_EQ (r.spread, spread);
    EXPECT_DOUBLE_EQ (r.distanceFactor, std::sqrt (1.0 - 0.2));
    EXPECT_DOUBLE_EQ (r.confidence, 0.6 * std::sqrt (1.0 - spread) * std::sqrt (0.8));
}

TEST (LongTermTempoHistory, OverridesOnlyWithFourConfidentEntriesThenEmpties)
{
    std::ostringstream out;
    // Diagnostics go to a string stream here so the override message can be compared. The stream
    // is set back to std::cout at the end.
    EngineDiagnostics::setStream (out);

    LongTermTempoHistory h;

    for (auto t : { 128.0, 129.0, 130.0 })
        h.push ({ t, 0.5 });

    // 0.2 is below the 0.3 that analyse is given, so this entry does not count toward the four.
    h.push ({ 200.0, 0.2 });
    EXPECT_EQ (h.analyse (0.3).confidence, 0.0) << "three above the threshold are not enough";
    EXPECT_TRUE (out.str().empty());

    h.push ({ 131.0, 0.7 });
    const auto r = h.analyse (0.3);
    // 129.5 is the median of 128, 129, 130 and 131. 0.5 fits the median of the confidences 0.5,
    // 0.5, 0.5 and 0.7, not their mean of 0.55.
    EXPECT_EQ (r.tempo, 129.5);
    EXPECT_EQ (r.confidence, 0.5);
    EXPECT_EQ (out.str(), "Overwrote tempo action with long term history 129.5. 0.5\n");
    // An override empties the entries but keeps the write position after the five pushes.
    EXPECT_EQ (h.analyse (0.3).confidence, 0.0) << "emptied";
    EXPECT_EQ (h.writePosition, 5);

    EngineDiagnostics::setStream (std::cout);
}

TEST (BeatHistory, AnalyseCases)
{
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        int count;
        PhaseEstimate each;
        double phase, confidence;
    };

    // Entries of infinite phase with zero confidence give phase 0 and confidence 0.
    const Case cases[] = {
        { "empty", 0, {}, 0.0, 0.0 },
        { "fewer than 24 above the mean", 23, { 0.1, 0.9 }, 0.0, 0.9 },
        { "phase 0", 30, { 0.0, 0.9 }, 0.0, 0.9 },
        // 24 identical entries: spread around |d| is 0, u = (1 - 0.1)^0.4 * 0.9.
        { "agreeing", 24, { 0.1, 0.9 }, std::pow (0.9, 0.4) * 0.9 * 0.1, std::pow (0.9, 0.4) * 0.9 },
        // A negative median meets the spread around |d|: 2 * 0.2 = 0.4 away.
        { "negative", 24, { -0.2, 0.9 }, (1.0 - 2.0 * 0.4) * std::pow (0.8, 0.4) * 0.9 * -0.2, (1.0 - 2.0 * 0.4) * std::pow (0.8, 0.4) * 0.9 },
        { "silence", 48, { inf, 0.0 }, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        BeatHistory h;

        for (int i = 0; i < c.count; ++i)
            h.push (c.each);

        const auto r = h.analyse();
        // The expected values are computed with pow, so a tolerance is used rather than exact
        // equality.
        EXPECT_NEAR (r.phase, c.phase, 1e-12) << c.what;
        EXPECT_NEAR (r.confidence, c.confidence, 1e-12) << c.what;
    }
}

namespace
{
    std::unique_ptr<TrackerBase> makeTracker()
    {
        return std::make_unique<TrackerBase> (TrackerSettings::createBuiltIn());
    }

    void fillBeat (BeatHistory& h, double phase, double confidence)
    {
        // Clearing first means each call leaves exactly the given phase and confidence in every
        // slot.
        h.clear();

        for (int i = 0; i < BeatHistory::size; ++i)
            h.push ({ phase, confidence });
    }
}

TEST (EstimateTempo, GroupsByTheFirstMembersTempo)
{
    // Six confident entries per history, spread by 0.1 around its tempo (a
    // constant history has sd 0 and would yield confidence 0).
    auto tracker = makeTracker();
    // 90.5 and 90.9 lie within 0.9 of the first member 90 and join its group. 91.2 lies 1.2 from
    // 90 and starts its own group, although it is only 0.7 from 90.5.
    const double tempos[] = { 90.0, 90.5, 90.9, 91.2 };

    for (int i = 0; i < 4; ++i)
        for (auto offset : { -0.1, 0.0, 0.1, -0.1, 0.0, 0.1 })
            tracker->tempoHistories[(size_t) i].push ({ tempos[i] + offset, 0.9 });

    const auto r = tracker->estimateTempo (90.5);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (r.histories[(size_t) i].tempo, tempos[i]);
        EXPECT_GT (r.histories[(size_t) i].confidence, 0.0) << i;
    }

    // 90, 90.5 and 90.9 group under 90; 91.2 opens its own group although it is near 90.5.
    const auto firstThree = r.histories[0].confidence + r.histories[1].confidence + r.histories[2].confidence;
    // The group's confidence is the sum of its members' confidences, while its tempo is their
    // unweighted mean.
    EXPECT_DOUBLE_EQ (r.estimate.confidence, firstThree);
    EXPECT_DOUBLE_EQ (r.estimate.tempo, (90.0 + 90.5 + 90.9) / 3.0);
}

TEST (EstimateBeat, GroupsByTheFirstMembersPhase)
{
    auto tracker = makeTracker();
    fillBeat (tracker->beatHistories[0], 0.1, 1.0);
    fillBeat (tracker->beatHistories[1], 0.12, 1.0);
    fillBeat (tracker->beatHistories[2], 0.13, 1.0);

    auto r = tracker->estimateBeat();
    // 0.1 and 0.12 agree; 0.13 is 0.03 from the reference 0.1 and stands alone.
    EXPECT_DOUBLE_EQ (r.estimate.confidence, r.histories[0].confidence + r.histories[1].confidence);
    EXPECT_DOUBLE_EQ (r.estimate.phase, (r.histories[0].phase + r.histories[1].phase) / 2.0);

    // Three lone bands: the most confident wins (the smallest phase, here).
    fillBeat (tracker->beatHistories[0], 0.3, 1.0);
    fillBeat (tracker->beatHistories[1], 0.2, 1.0);
    fillBeat (tracker->beatHistories[2], 0.1, 1.0);
    r = tracker->estimateBeat();
    EXPECT_EQ (r.estimate.phase, r.histories[2].phase);
    EXPECT_EQ (r.estimate.confidence, r.histories[2].confidence);
}
