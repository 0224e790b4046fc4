#pragma once

#include "BandChannel.h"
#include "BeatHistory.h"
#include "OnsetTracker.h"
#include "TempoHistory.h"
#include "TempoTracker.h"
#include "TrackerSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** The audio-facing half of the tracker: splits the input into three rectified
    bands kept in 32-second rings, and owns the analysers and their histories.

    Threads:
    - getNextAudioBlock(): [audio thread] no allocation, no lock, no system call.
    - prepareToPlay(), releaseResources(): [audio device start/stop]. prepareToPlay
      takes analysisLock, which the timer thread holds for a whole tick, so rings
      are never replaced under a running analysis.
    - the analysers, histories and estimate*(): [timer thread], under analysisLock.
*/
class TrackerBase : public juce::AudioSource
{
public:
    explicit TrackerBase (std::shared_ptr<const TrackerSettings> settings);
    ~TrackerBase() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& block) override;

    struct TempoEstimateResult
    {
        TempoEstimate estimate;
        std::array<TempoHistoryResult, 4> histories; // low, dlow, mid, high
    };

    struct BeatEstimateResult
    {
        PhaseEstimate estimate;
        std::array<BeatHistoryResult, 3> histories; // low, mid, high
    };

    /** Reduces the four tempo histories to one estimate. [timer thread] */
    TempoEstimateResult estimateTempo (double currentTempo) const;

    /** Reduces the three beat histories to one phase estimate. [timer thread] */
    BeatEstimateResult estimateBeat() const;

    /** Empties the four tempo histories and the long-term history. [timer thread] */
    void clearTempoHistoriesNow();

    /** Empties the three beat histories. [timer thread] */
    void clearBeatHistoriesNow();

    int getTrackingState() const noexcept { return trackingState.load (std::memory_order_acquire); }
    double getSampleRate() const noexcept { return sampleRate; }

    enum TempoIndex
    {
        lowTempo,
        dlowTempo,
        midTempo,
        highTempo
    };
    enum Band
    {
        low,
        mid,
        high
    };

    std::array<std::unique_ptr<TempoTracker>, 4> tempoTrackers;
    std::array<std::unique_ptr<OnsetTracker>, 3> onsetTrackers;
    std::shared_ptr<const TrackerSettings> settings;

protected:
    std::atomic<int> trackingState { 0 };

public:
    std::array<TempoHistory, 4> tempoHistories;
    std::array<BeatHistory, 3> beatHistories;
    LongTermTempoHistory longTermTempoHistory;
    std::array<BandChannel, 3> bands;

protected:
    double sampleRate = 0.0;

    // Held by every tick and by prepareToPlay (never by the audio callback).
    std::mutex analysisLock;

private:
    JUCE_DECLARE_NON_COPYABLE (TrackerBase)
};
