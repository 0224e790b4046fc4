#pragma once

#include "AutoTempoFollower.h"
#include "BeatClock.h"
#include "Clock.h"
#include "PhaseTrigger.h"
#include "TrackerBase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** Runs the analysers every 100 ms and corrects the beat clock once per bar.

    Threads:
    - the timer callback reads the clock once and hands that time to tick();
      tests and the offline analyser call tick() themselves in simulated time
      (construct with TimerMode::manual). tick() runs the whole analysis under
      analysisLock. [timer thread]
    - clearTempoHistories(), clearBeatHistories(), restartBeatTracking(),
      setInputLatency(), setDriverErrorCompensation(): [any thread, lock-free].
      The histories belong to the timer thread, so a clear from elsewhere is a
      request, one atomic flag per intent, taken at the next tick (or before the
      analysis cycle, whichever comes first). Nothing is pushed between the
      request and its taking, so the effect is that of clearing at once.
    - getTrackingState(): [any thread, lock-free]
    - setAutoTempo(), setAutoTempoRange(), noteOperatorTempo(): [any thread,
      lock-free]; taken at the next tick.

    Auto Tempo (off by default): every tick also runs an AutoTempoFollower,
    which finds tempo and beat without a tap, seeds and steers the clock and
    sets the tracking state; the bar-wise cycle then applies only tempo and
    phase corrections that agree with it. Off, the tracker is exactly as before.
*/
class RealtimeTracker final : public TrackerBase,
                              private juce::HighResolutionTimer
{
public:
    enum class TimerMode
    {
        automatic,
        manual
    };

    static constexpr int tickPeriodMs = 100;

    RealtimeTracker (BeatClock& clock, std::shared_ptr<const TrackerSettings> settings,
                     const ClockSource& time, TimerMode mode = TimerMode::automatic);
    ~RealtimeTracker() override;

    /** One tick at clock time nowSeconds: the seven analyses, then the bar trigger. [timer thread] */
    void tick (double nowSeconds);

    void setInputLatency (int samples) noexcept { inputLatency.store (samples); }
    void setDriverErrorCompensation (int samples) noexcept { driverErrorCompensation.store (samples); }
    int getInputLatency() const noexcept { return inputLatency.load(); }
    int getDriverErrorCompensation() const noexcept { return driverErrorCompensation.load(); }

    /** 0 unless both scores pass 0.33; then 2 when they add up to 1, else 1. */
    static int trackingStateFor (double tempoScore, double beatScore) noexcept;

    void setAutoTempo (bool enabled) noexcept { autoTempo.store (enabled, std::memory_order_release); }
    bool isAutoTempo() const noexcept { return autoTempo.load (std::memory_order_acquire); }

    /** The tempo range searched in Auto Tempo. Ignored unless
        minAutoBpm <= minBpm, minBpm + minAutoSpan <= maxBpm <= maxAutoBpm. */
    void setAutoTempoRange (double minBpm, double maxBpm) noexcept;
    double getAutoTempoMinimum() const noexcept { return autoMinBpm.load(); }
    double getAutoTempoMaximum() const noexcept { return autoMaxBpm.load(); }

    static constexpr double minAutoBpm = 30.0;
    static constexpr double maxAutoBpm = 300.0;
    static constexpr double minAutoSpan = 20.0; // BPM between the range's ends, at least

    /** The operator has set the tempo (TAP): Auto Tempo leaves the clock alone
        until the music clearly changes. */
    void noteOperatorTempo() noexcept { operatorTempoRequested.store (true, std::memory_order_release); }

    void clearTempoHistories() noexcept;
    void clearBeatHistories() noexcept;
    void restartBeatTracking() noexcept;

    /** What the last analysis cycle saw; for tools and tests. [timer thread] */
    struct CycleReport
    {
        bool ran = false; // false when skipped after a restart (only time is set then)
        double time = 0.0;
        TempoEstimate tempo; // the estimate finally used
        PhaseEstimate beat;
        double tempoScore = 0.0;
        double beatScore = 0.0;
        bool tempoApplied = false;
        bool phaseApplied = false;
        int trackingState = 0;
    };

    /** Called on the timer thread after each analysis cycle; set before ticks run. */
    std::function<void (const CycleReport&)> onCycle;

private:
    void hiResTimerCallback() override;
    void takeClearRequests();
    void analysisCycle();
    double applyTempo (TempoEstimate& estimate, double now, bool& applied);
    double applyBeat (const PhaseEstimate& estimate, double now, bool& applied);
    void autoTempoTick (double now);

    BeatClock& beatClock;
    const ClockSource& clockSource;
    std::unique_ptr<PhaseTrigger> analysisTrigger;
    std::atomic<int> inputLatency { 0 };
    std::atomic<int> driverErrorCompensation { 0 };
    std::atomic<bool> skipNextCycle { false };
    std::atomic<bool> clearTempoRequested { false };
    std::atomic<bool> clearBeatRequested { false };

    std::atomic<bool> autoTempo { false };
    std::atomic<bool> operatorTempoRequested { false };
    std::atomic<double> autoMinBpm { 60.0 };
    std::atomic<double> autoMaxBpm { 200.0 };
    bool autoTempoRunning = false; // the timer thread's view of autoTempo
    std::unique_ptr<AutoTempoFollower> follower;

    JUCE_DECLARE_NON_COPYABLE (RealtimeTracker)
};
