/*
 * Splits the audio input into three filtered bands and reduces the per-band analysis histories to
 * single tempo and beat estimates. The constructor wires each analyser and band filter to its
 * settings. prepareToPlay sizes the bands for a sample rate, and getNextAudioBlock only feeds them
 * after that. estimateTempo and estimateBeat read the histories through one shared grouping
 * helper: the group with the largest summed confidence wins.
 */
#include "TrackerBase.h"

#include "Nonblocking.h"

#include <algorithm>
#include <cmath>
#include <vector>

TrackerBase::TrackerBase (std::shared_ptr<const TrackerSettings> s)
    : settings (std::move (s))
{
    // The histories start zeroed by construction.
    tempoTrackers[lowTempo] = std::make_unique<TempoTracker> (settings->lowTempoTracker);
    // The low band has two tempo trackers, each built from its own settings object.
    tempoTrackers[dlowTempo] = std::make_unique<TempoTracker> (settings->lowTempoTracker2);
    tempoTrackers[midTempo] = std::make_unique<TempoTracker> (settings->midTempoTracker);
    tempoTrackers[highTempo] = std::make_unique<TempoTracker> (settings->highTempoTracker);

    onsetTrackers[low] = std::make_unique<OnsetTracker> (settings->lowOnsetTracker);
    onsetTrackers[mid] = std::make_unique<OnsetTracker> (settings->midOnsetTracker);
    onsetTrackers[high] = std::make_unique<OnsetTracker> (settings->highOnsetTracker);

    // Every tempo history is given the same confidence threshold.
    const auto threshold = (double) settings->tempoConfidenceThreshold;
    tempoHistories[lowTempo].setup ("low", threshold);
    tempoHistories[dlowTempo].setup ("dlow", threshold);
    tempoHistories[midTempo].setup ("mid", threshold);
    tempoHistories[highTempo].setup ("high", threshold);

    bands[low].setCoefficients (settings->lowCoefficients);
    bands[mid].setCoefficients (settings->midCoefficients);
    bands[high].setCoefficients (settings->highCoefficients);
}

TrackerBase::~TrackerBase() = default;

void TrackerBase::prepareToPlay (int, double newSampleRate)
{
    // The sample rate is changed under the same lock as the rings, so a tick never sees a new rate
    // with old rings or the reverse.
    const std::lock_guard<std::mutex> lock (analysisLock);
    sampleRate = newSampleRate;

    for (auto& band : bands)
        band.prepare (newSampleRate);
}

void TrackerBase::releaseResources() {}

void TrackerBase::getNextAudioBlock (const juce::AudioSourceChannelInfo& block) OSTRA_NONBLOCKING
{
    // Blocks before the first prepare have no ring to go to.
    if (bands[low].getRingLength() == 0)
        return;

    const auto* buffer = block.buffer;
    const auto numChannels = buffer->getNumChannels();
    // Each band's filter state is taken into a local for the whole block and handed back by
    // endBlock.
    auto lowState = bands[low].beginBlock();
    auto midState = bands[mid].beginBlock();
    auto highState = bands[high].beginBlock();

    // A fixed stack buffer keeps the callback free of allocation: 600 samples run as chunks of
    // 256, 256 and 88.
    constexpr int chunkSize = 256;
    float mix[chunkSize];

    for (int start = 0; start < block.numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, block.numSamples - start);

        // A plain float sum in channel order, not an average.
        std::fill (mix, mix + n, 0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* channel = buffer->getReadPointer (c) + start;

            for (int i = 0; i < n; ++i)
                mix[i] += channel[i];
        }

        // The three filters side by side: their recursions are independent, so
        // the processor overlaps them.
        for (int i = 0; i < n; ++i)
        {
            lowState.processSample (mix[i]);
            midState.processSample (mix[i]);
            highState.processSample (mix[i]);
        }
    }

    bands[low].endBlock (lowState);
    bands[mid].endBlock (midState);
    bands[high].endBlock (highState);

    // Write positions are published only after all three bands have finished the block.
    for (auto& band : bands)
        band.publishWritePosition();
}

namespace
{
    // Groups results whose value lies within `width` of a group's first member
    // (a result may join several groups); each group yields its mean value and
    // its summed confidence.
    struct Group
    {
        double reference = 0.0;
        int count = 0;
        double valueSum = 0.0;
        double confidenceSum = 0.0;
    };

    template <typename Results, typename Value>
    int groupResults (const Results& results, double width, Group* groups, Value value)
    {
        // Each result opens at most one group, so the caller's array needs no more entries than
        // there are results.
        int numGroups = 0;

        for (const auto& r : results)
        {
            bool joined = false;

            for (int g = 0; g < numGroups; ++g)
            {
                // The distance is measured from the group's first value, not from its running
                // mean. For example, tempos 120.0, 121.5 and 120.8 with a width of 1 give two
                // groups, and 120.8 joins both.
                if (std::abs (groups[g].reference - value (r)) < width)
                {
                    ++groups[g].count;
                    groups[g].valueSum += value (r);
                    groups[g].confidenceSum += r.confidence;
                    joined = true;
                }
            }

            if (! joined)
                groups[numGroups++] = { value (r), 1, value (r), r.confidence };
        }

        return numGroups;
    }
}

TrackerBase::TempoEstimateResult TrackerBase::estimateTempo (double currentTempo) const
{
    TempoEstimateResult result;

    for (size_t i = 0; i < tempoHistories.size(); ++i)
        result.histories[i] = tempoHistories[i].analyse (currentTempo);

    // There are four histories, so there are at least one and at most four groups, and groups[0]
    // always exists after grouping.
    Group groups[4];
    const auto numGroups = groupResults (result.histories, 1.0, groups,
                                         [] (const TempoHistoryResult& r) { return r.tempo; });

    // Largest confidence first; ties keep the order the groups were opened in.
    std::stable_sort (groups, groups + numGroups,
                      [] (const Group& a, const Group& b) { return a.confidenceSum > b.confidenceSum; });

    // Tempos 120.0, 120.8 and 119.6 in one group give a tempo of 120.133 and the sum of their
    // three confidences.
    result.estimate = { groups[0].valueSum / groups[0].count, groups[0].confidenceSum };
    return result;
}

TrackerBase::BeatEstimateResult TrackerBase::estimateBeat() const
{
    BeatEstimateResult result;

    for (size_t i = 0; i < beatHistories.size(); ++i)
        result.histories[i] = beatHistories[i].analyse();

    Group groups[3];
    // Phases within 0.025 of a group's first phase are merged into that group.
    const auto numGroups = groupResults (result.histories, 0.025, groups,
                                         [] (const BeatHistoryResult& r) { return r.phase; });

    std::vector<PhaseEstimate> candidates;
    candidates.reserve (3);

    for (int g = 0; g < numGroups; ++g)
        candidates.push_back ({ groups[g].valueSum / groups[g].count, groups[g].confidenceSum });

    // Largest confidence first; then the smaller |phase|; then band order.
    std::stable_sort (candidates.begin(), candidates.end(), [] (const PhaseEstimate& a, const PhaseEstimate& b) {
        if (a.confidence != b.confidence)
            return a.confidence > b.confidence;

        return std::abs (a.phase) < std::abs (b.phase);
    });

    // There are three histories, so there is at least one candidate and front() is never taken on
    // an empty list.
    result.estimate = candidates.front();
    return result;
}

void TrackerBase::clearTempoHistoriesNow()
{
    for (auto& h : tempoHistories)
        h.clear();

    // The long-term history is cleared together with the per-band tempo histories.
    longTermTempoHistory.clear();
}

void TrackerBase::clearBeatHistoriesNow()
{
    for (auto& h : beatHistories)
        h.clear();
}
