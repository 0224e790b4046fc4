// Speed of the tracking engine: the audio front end per input frame, one whole
// tracker tick, and the floor under the tick, which is the Lagrange resampling
// of the same seven windows with nothing else around it.
//
// Run with repetitions and read the medians, e.g.
//   ostra_bench_engine --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
// The tick/floor ratios (of the median CPU times) are printed after the table.

#include "DemoLoop.h"

#include <BeatClock.h>
#include <Clock.h>
#include <LagrangeResampler.h>
#include <RealtimeTracker.h>
#include <TrackerBase.h>
#include <TrackerSettings.h>

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr int blockSize = 512;

    //==========================================================================
    // Audio front end

    void frontEnd (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        constexpr int numBlocks = 375; // 4 s, cycled through

        auto source = renderDemoLoop ({ 124.0, numBlocks * blockSize / rate, rate, 2 });

        // The tracker leaves blocks unchanged, so each block can refer straight
        // into the source: nothing but the tracker's own work is timed.
        std::vector<std::unique_ptr<juce::AudioBuffer<float>>> blocks;

        for (int b = 0; b < numBlocks; ++b)
        {
            float* channels[] = { source.getWritePointer (0, b * blockSize), source.getWritePointer (1, b * blockSize) };
            blocks.push_back (std::make_unique<juce::AudioBuffer<float>> (channels, 2, blockSize));
        }

        TrackerBase tracker (TrackerSettings::createBuiltIn());
        tracker.prepareToPlay (blockSize, rate);
        size_t next = 0;

        for (auto _ : state)
        {
            tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (blocks[next].get(), 0, blockSize));
            benchmark::ClobberMemory();

            if (++next == blocks.size())
                next = 0;
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
        // Seconds per input frame; the console shows it with an SI prefix ("4.2n" is 4.2 ns).
        state.counters["time_per_frame"] = benchmark::Counter ((double) blockSize,
                                                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    //==========================================================================
    // A tracker whose rings hold 32 s of the drum pattern at the clock's tempo.

    struct FilledTracker
    {
        FilledTracker (double rate, double bpm)
            : clock (BeatClockState { bpm, 0.0, 0.0 }),
              tracker (clock, TrackerSettings::createBuiltIn(), time, RealtimeTracker::TimerMode::manual)
        {
            tracker.prepareToPlay (blockSize, rate);

            const auto total = (int) std::lround (rate * BandChannel::ringSeconds);
            const auto drums = renderDemoLoop ({ bpm, (total + blockSize) / rate, rate, 2 });
            juce::AudioBuffer<float> block (2, blockSize);

            for (int done = 0; done < total; done += blockSize)
            {
                const auto n = std::min (blockSize, total - done);

                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, drums, c, done, n);

                tracker.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            }

            // Two beats into the bar: the bar trigger stays latched off, so
            // tick() runs the seven analyses and pushes and never the cycle.
            const auto beatSeconds = 60.0 / bpm;
            now = (8.0 * 4.0 + 2.0) * beatSeconds;
        }

        ManualClock time;
        BeatClock clock;
        RealtimeTracker tracker;
        double now = 0.0;
    };

    // autoTempo adds, to the seven analyses, the onset signal, the tempo
    // induction, the beat phase and the clock's rating.
    void runTick (benchmark::State& state, bool autoTempo)
    {
        const auto rate = (double) state.range (0);
        const auto bpm = (double) state.range (1);
        FilledTracker filled (rate, bpm);
        filled.time.setSeconds (filled.now);
        filled.tracker.setAutoTempo (autoTempo);

        // Lets the working storage grow to size before timing (and, with
        // Auto Tempo, reads the rings' last 10 s once; later ticks read only
        // what is new).
        for (int i = 0; i < 3; ++i)
            filled.tracker.tick (filled.now);

        for (auto _ : state)
        {
            filled.tracker.tick (filled.now);
            benchmark::ClobberMemory();
        }

        if (filled.clock.barPositionAt (filled.now) < 0.5)
            state.SkipWithError ("the bar trigger would have fired inside the timed loop");
    }

    void tick (benchmark::State& state) { runTick (state, false); }
    void tickAutoTempo (benchmark::State& state) { runTick (state, true); }

    //==========================================================================
    // The floor: seven Lagrange interpolators over plain contiguous copies of
    // the same rings, with the trackers' window lengths.

    struct Window
    {
        int band;      // TrackerBase::Band
        int n;         // input samples at the device rate
        int numOutput; // resampled samples
    };

    // The windows the four tempo and three onset trackers of the built-in
    // settings resample at this rate and tempo, in tick order.
    std::vector<Window> tickWindows (const TrackerSettings& s, double rate, double bpm)
    {
        const auto beatLength = 60000.0 / bpm / 1000.0;
        std::vector<Window> windows;

        auto tempoWindow = [&] (int band, const TempoTrackerSettings& t) {
            const auto seconds = (double) t.buffer * beatLength;
            windows.push_back ({ band, (int) std::nearbyint (seconds * rate), (int) std::nearbyint (seconds * 440.0) });
        };

        auto onsetWindow = [&] (int band, const OnsetTrackerSettings& o) {
            const auto seconds = beatLength * o.buffer;
            windows.push_back ({ band, (int) std::nearbyint (seconds * rate), (int) (seconds * 1760.0) });
        };

        tempoWindow (TrackerBase::low, *s.lowTempoTracker);
        tempoWindow (TrackerBase::low, *s.lowTempoTracker2);
        tempoWindow (TrackerBase::mid, *s.midTempoTracker);
        tempoWindow (TrackerBase::high, *s.highTempoTracker);
        onsetWindow (TrackerBase::low, *s.lowOnsetTracker);
        onsetWindow (TrackerBase::mid, *s.midOnsetTracker);
        onsetWindow (TrackerBase::high, *s.highOnsetTracker);
        return windows;
    }

    void resampleFloor (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto bpm = (double) state.range (1);
        FilledTracker filled (rate, bpm);

        std::vector<std::vector<float>> rings;

        for (auto& band : filled.tracker.bands)
        {
            const auto length = band.getRingLength();
            const auto* newest = band.newestSamples (length);
            rings.emplace_back (newest, newest + length);
        }

        const auto windows = tickWindows (*filled.tracker.settings, rate, bpm);
        std::vector<LagrangeResampler> interpolators (windows.size());
        std::vector<std::vector<float>> outputs;
        std::int64_t inputSamples = 0;

        for (const auto& w : windows)
        {
            outputs.emplace_back ((size_t) w.numOutput);
            inputSamples += w.n;
        }

        auto resampleAll = [&] {
            for (size_t i = 0; i < windows.size(); ++i)
            {
                const auto& w = windows[i];
                const auto& ring = rings[(size_t) w.band];
                const auto* input = ring.data() + (ring.size() - (size_t) w.n);
                interpolators[i].process ((double) w.n / (double) w.numOutput, input, outputs[i].data(), w.numOutput, w.n);
            }
        };

        resampleAll();

        for (auto _ : state)
        {
            resampleAll();
            benchmark::ClobberMemory();
        }

        state.counters["input_samples"] = (double) inputSamples;
    }

    void describeWindows()
    {
        const auto settings = TrackerSettings::createBuiltIn();
        const char* names[] = { "low", "dlow", "mid", "high", "onset low", "onset mid", "onset high" };

        for (const auto& [rate, bpm] : { std::pair<double, double> { 44100.0, 120.0 },
                                         { 48000.0, 120.0 },
                                         { 48000.0, 60.0 } })
        {
            std::ostringstream text;
            const auto windows = tickWindows (*settings, rate, bpm);

            for (size_t i = 0; i < windows.size(); ++i)
                text << (i > 0 ? ", " : "") << names[i] << " " << windows[i].n << "->" << windows[i].numOutput;

            std::ostringstream key;
            key << "windows " << (int) rate << " Hz " << (int) bpm << " BPM";
            benchmark::AddCustomContext (key.str(), text.str());
        }
    }

    //==========================================================================
    // Passes everything to the usual reporter and keeps the median (or, without
    // repetitions, the only) CPU time of each tick and floor, for the ratios.

    class RatioReporter final : public benchmark::BenchmarkReporter
    {
    public:
        explicit RatioReporter (std::unique_ptr<benchmark::BenchmarkReporter> display)
            : inner (std::move (display))
        {
        }

        bool ReportContext (const Context& context) override
        {
            inner->SetOutputStream (&GetOutputStream());
            inner->SetErrorStream (&GetErrorStream());
            return inner->ReportContext (context);
        }

        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
            {
                if (run.error_occurred)
                    continue;

                const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                const auto isSingle = run.run_type == Run::RT_Iteration && run.repetitions <= 1;

                if (isMedian || isSingle)
                    times[run.run_name.function_name][run.run_name.args] = run.GetAdjustedCPUTime();
            }

            inner->ReportRuns (runs);
        }

        void Finalize() override
        {
            inner->Finalize();
        }

        void printRatios (std::ostream& out) const
        {
            const auto ticks = times.find ("tick");
            const auto floors = times.find ("resampleFloor");

            if (ticks == times.end() || floors == times.end())
                return;

            for (const auto& [args, tickTime] : ticks->second)
            {
                const auto f = floors->second.find (args);

                if (f != floors->second.end() && f->second > 0.0)
                    out << "tick/floor " << args << " (rate/BPM): " << tickTime / f->second << "\n";
            }
        }

    private:
        std::unique_ptr<benchmark::BenchmarkReporter> inner;
        std::map<std::string, std::map<std::string, double>> times;
    };
}

BENCHMARK (frontEnd)->Unit (benchmark::kMicrosecond);

BENCHMARK (tick)
    ->Args ({ 44100, 120 })
    ->Args ({ 48000, 120 })
    ->Args ({ 48000, 60 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (tickAutoTempo)
    ->Args ({ 44100, 120 })
    ->Args ({ 48000, 120 })
    ->Args ({ 48000, 72 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (resampleFloor)
    ->Args ({ 44100, 120 })
    ->Args ({ 48000, 120 })
    ->Args ({ 48000, 60 })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    bool json = false;

    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]) == "--benchmark_format=json")
            json = true;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    describeWindows();

    std::unique_ptr<benchmark::BenchmarkReporter> display;

    if (json)
        display = std::make_unique<benchmark::JSONReporter>();
    else
        display = std::make_unique<benchmark::ConsoleReporter> (isatty (STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                                                       : benchmark::ConsoleReporter::OO_Tabular);

    RatioReporter reporter (std::move (display));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios (json ? std::cerr : std::cout);
    benchmark::Shutdown();
    return 0;
}
