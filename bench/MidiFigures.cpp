// Measures the figures of the MIDI outputs on a real JACK server (dummy
// backend); not a test. Usage: ostra_midi_figures [seconds per tempo]
//
// 1. MIDI clock at 60, 120 and 174 BPM: tick intervals at the send call (the
//    high-resolution millisecond counter) and as a monitoring JACK client sees
//    them (frame times).
// 2. Latency from a mapped note entering the JACK graph to the mapped
//    button's click handler, where its command runs.
// 3. The TAP light's note and the clock's Start and ticks at the monitor,
//    against the beat they belong to plus their offset ("MIDI Feedback
//    Offset", "MIDI Clock Offset"), for offsets 0, +25 and -40 ms.

#include "MappingDocument.h"
#include "TestMidiClient.h"

#include "BeatOutputStep.h"

#include "JackMidiDevices.h"
#include "MappableTextButton.h"
#include "MidiClock.h"
#include "MidiManager.h"

#include "JackServer.h"
#include "MessageLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace
{
    // Stamps each send with the high-resolution counter, then passes it on.
    class StampingOutput final : public MidiOutputPort
    {
    public:
        explicit StampingOutput (std::unique_ptr<MidiOutputPort> o) : output (std::move (o)) { stamps.reserve (1 << 16); }
        juce::MidiDeviceInfo getInfo() const override { return output->getInfo(); }
        FrameClock* getFrameClock() noexcept override { return output->getFrameClock(); }

        void sendMessageNow (const juce::MidiMessage& m) override
        {
            if (m.getRawData()[0] == 0xf8 && stamps.size() < stamps.capacity())
                stamps.push_back (juce::Time::getMillisecondCounterHiRes());

            output->sendMessageNow (m);
        }

        std::vector<double> stamps; // only the clock thread sends ticks

    private:
        std::unique_ptr<MidiOutputPort> output;
    };

    struct Stats
    {
        double mean = 0, sd = 0, worst = 0, driftTicksPerMinute = 0;
    };

    // In frames: spacings within one frame of the ideal, and ticks lost or
    // doubled (a gap of about two intervals, or two ticks within half of one).
    void printFrameExactness (const std::vector<double>& frameMs, double idealMs, double rate)
    {
        const auto ideal = idealMs * rate / 1000.0;
        int exact = 0, lost = 0, doubled = 0;

        for (size_t i = 1; i < frameMs.size(); ++i)
        {
            const auto d = (frameMs[i] - frameMs[i - 1]) * rate / 1000.0;
            exact += std::abs (d - ideal) <= 1.0;
            lost += std::max (0, (int) std::lround (d / ideal) - 1);
            doubled += d < ideal / 2;
        }

        std::printf ("   in frames:          %d of %zu spacings within one frame of %.2f; %d ticks lost, %d doubled\n",
                     exact, frameMs.size() > 0 ? frameMs.size() - 1 : 0, ideal, lost, doubled);
    }

    Stats statsOf (const std::vector<double>& timesMs, double idealMs)
    {
        if (timesMs.size() < 2)
            return {};

        std::vector<double> intervals;

        for (size_t i = 1; i < timesMs.size(); ++i)
            intervals.push_back (timesMs[i] - timesMs[i - 1]);

        const auto n = (double) intervals.size();
        const auto mean = (timesMs.back() - timesMs.front()) / n;
        double var = 0, worst = 0;

        for (auto d : intervals)
        {
            var += (d - mean) * (d - mean);
            worst = std::max (worst, std::abs (d - idealMs));
        }

        // Ticks gained (+) or lost (−) per minute against the ideal rate.
        const auto drift = (60000.0 / mean - 60000.0 / idealMs);
        return { mean, std::sqrt (var / n), worst, drift };
    }

    // The loop alone in simulated time, each pass waking `overheadMs` late:
    // what the loop's own sleep costs, apart from the machine.
    Stats simulatedLoop (float bpm, double overheadMs, int seconds)
    {
        ClockTicker ticker (0.0);
        ticker.setTempo (bpm);
        std::vector<double> ticks;

        for (double now = 0; now < seconds * 1000.0; now += ticker.sleepMs() + overheadMs)
            if (ticker.pass (now))
                ticks.push_back (now);

        return statsOf (ticks, ticker.getTickIntervalMs());
    }

    void clockFigures (JackMidiDevices& devices, TestMidiClient& monitor, float bpm, int seconds)
    {
        StampingOutput output (devices.openOutput (TestMidiClient::inPort()));
        monitor.clearReceived();
        const auto ideal = 60.0 / (double) bpm * 1000.0 / 24.0;

        {
            MidiClock clock (output);
            clock.setTempo (bpm);
            // The first ticks of the default tempo are not part of the figures.
            juce::Thread::sleep (200);
            output.stamps.clear();
            monitor.clearReceived();
            juce::Thread::sleep (seconds * 1000);
        }

        juce::Thread::sleep (100);

        std::vector<double> frameMs, wallMs;
        const auto rate = (double) monitor.sampleRate();
        const auto first = monitor.received().empty() ? 0u : monitor.received().front().frame;

        for (auto& r : monitor.received())
        {
            if (r.bytes == std::vector<std::uint8_t> { 0xf8 })
            {
                frameMs.push_back ((double) (std::int32_t) (r.frame - first) / rate * 1000.0);
                wallMs.push_back ((double) r.usecs / 1000.0);
            }
        }

        const auto atSend = statsOf (output.stamps, ideal);
        const auto inGraph = statsOf (frameMs, ideal);
        const auto atMonitor = statsOf (wallMs, ideal);
        if (frameMs.size() < 2)
        {
            std::printf ("%5.0f BPM: the monitor saw %zu ticks\n", (double) bpm, frameMs.size());
            return;
        }

        const auto frameRate = (frameMs.back() - frameMs.front()) / (wallMs.back() - wallMs.front()) * rate;

        const auto loop = simulatedLoop (bpm, 0.06, seconds);
        std::printf ("%5.0f BPM  ideal %.4f ms  ticks sent %zu, seen %zu\n", (double) bpm, ideal, output.stamps.size(), frameMs.size());
        std::printf ("   the loop alone:     mean %.4f ms (%+.4f), sd %.3f ms, worst %.3f ms, drift %+.3f ticks/min"
                     "  (simulated, waking 0.06 ms late)\n",
                     loop.mean, loop.mean - ideal, loop.sd, loop.worst, loop.driftTicksPerMinute);
        if (output.stamps.empty())
            std::printf ("   at the send call:   none; the port's process callback places the ticks\n");
        else
            std::printf ("   at the send call:   mean %.4f ms (%+.4f), sd %.3f ms, worst %.3f ms, drift %+.3f ticks/min\n",
                         atSend.mean, atSend.mean - ideal, atSend.sd, atSend.worst, atSend.driftTicksPerMinute);
        std::printf ("   in the JACK graph:  mean %.4f ms (%+.4f), sd %.3f ms, worst %.3f ms, drift %+.3f ticks/min"
                     "  (frames; the dummy backend ran %.0f frames per second)\n",
                     inGraph.mean, inGraph.mean - ideal, inGraph.sd, inGraph.worst, inGraph.driftTicksPerMinute, frameRate);
        printFrameExactness (frameMs, ideal, rate);
        std::printf ("   at the monitor:     mean %.4f ms (%+.4f), sd %.3f ms, worst %.3f ms, drift %+.3f ticks/min"
                     "  (when its period ran, plus the offset)\n",
                     atMonitor.mean, atMonitor.mean - ideal, atMonitor.sd, atMonitor.worst, atMonitor.driftTicksPerMinute);
    }

    void latencyFigures (TestMidiClient& monitor, int notes)
    {
        auto* midi = MidiManager::getInstance();
        midi->loadMappings (MappingDocument::write ({ { "TAP", { true, 1, 36, 127, 0 } } }));

        if (! midi->openInput (TestMidiClient::outPort()))
        {
            std::printf ("could not open the input\n");
            return;
        }

        MappableTextButton tap ("TAP", midi);
        jack_time_t clickedAt = 0;
        tap.onClick = [&] { clickedAt = jack_get_time(); };

        std::vector<double> latencies;

        for (int i = 0; i < notes; ++i)
        {
            clickedAt = 0;
            monitor.send (0x90, 36, 100);

            for (int waited = 0; waited < 1000 && clickedAt == 0; ++waited)
                pump (1);

            if (clickedAt != 0)
                latencies.push_back ((double) ((std::int64_t) clickedAt - (std::int64_t) monitor.lastSentTime()) / 1000.0);

            pump (20);
        }

        std::sort (latencies.begin(), latencies.end());
        const auto at = [&] (double q) { return latencies[(size_t) std::min ((double) latencies.size() - 1, q * (double) latencies.size())]; };
        std::printf ("note to command: %zu of %d notes, median %.2f ms, p99 %.2f ms, min %.2f ms, max %.2f ms"
                     " (from when the sender's period that carries the note ran)\n",
                     latencies.size(), notes, at (0.5), at (0.99), latencies.front(), latencies.back());
    }
}

namespace
{
    void printErrors (const char* what, std::vector<double> errorsMs)
    {
        if (errorsMs.empty())
        {
            std::printf ("   %-30s none seen\n", what);
            return;
        }

        std::sort (errorsMs.begin(), errorsMs.end());
        const auto worst = std::abs (errorsMs.front()) > std::abs (errorsMs.back()) ? errorsMs.front() : errorsMs.back();
        std::vector<double> sizes;

        for (auto e : errorsMs)
            sizes.push_back (std::abs (e));

        std::sort (sizes.begin(), sizes.end());
        std::printf ("   %-30s %4zu, error median %+8.3f ms, 95%% within %7.3f ms, worst %+8.3f ms, from %+8.3f to %+8.3f ms\n",
                     what, errorsMs.size(), errorsMs[errorsMs.size() / 2], sizes[(size_t) (0.95 * (double) (sizes.size() - 1))],
                     worst, errorsMs.front(), errorsMs.back());
    }

    // The beat outputs as the program runs them: the beat thread, frames every
    // 33 ms, and a RESYNC every 4.1 s (beat 0 on its moment, and Start), at
    // 120 BPM. Each message's time at the monitor is set against its beat
    // (for a tick: its beat's place in the 24 after the Start, the first tick
    // after Start being beat 0) plus the offset.
    void offsetFigures (TestMidiClient& monitor, double offsetMs, int seconds)
    {
        auto* midi = MidiManager::getInstance();
        midi->loadMappings (MappingDocument::write ({ { "TAP", { true, 1, 36, 127, 0 } } }));

        // The input from the monitor would close a loop in the graph, and JACK
        // breaks a loop by a period's delay: the monitor would hear us a period late.
        midi->closeInput();

        if (! midi->openOutput (TestMidiClient::inPort()) || ! midi->openClockOutput (TestMidiClient::inPort()))
        {
            std::printf ("could not open the outputs\n");
            return;
        }

        const auto& clock = MonotonicClock::instance();
        constexpr double tempo = 120.0, beat = 60.0 / tempo, tick = beat / 24.0, resyncEvery = 4.1;
        const auto offset = offsetMs / 1000.0;

        BeatClock beatClock;
        ValueExchange exchange;
        BeatOutputStep step (beatClock, &exchange, {}); // no Art-Net
        exchange.broadcast (ValueNames::midiFeedbackOffset, offsetMs);
        exchange.broadcast (ValueNames::midiClockOffset, offsetMs);

        // Clock time to JACK's clock (both the system's monotonic clock): the middle of two readings around it.
        const auto before = clock.exactSeconds();
        const auto jackNow = (double) jack_get_time() / 1.0e6;
        const auto after = clock.exactSeconds();
        const auto jackAtZero = jackNow - 0.5 * (before + after);

        beatClock.set ({ tempo, clock.exactSeconds(), 0.0 });
        midi->clock()->setTempo ((float) tempo);
        step.startBeatThread (clock);

        for (int i = 0; i < 10; ++i)
        {
            step.step (clock.nowSeconds(), midi);
            pump (33);
        }

        monitor.clearReceived();
        std::vector<double> resyncs;
        const auto end = clock.exactSeconds() + seconds;
        auto nextResync = clock.exactSeconds() + 0.1;

        while (clock.exactSeconds() < end)
        {
            if (const auto now = clock.exactSeconds(); now >= nextResync)
            {
                midi->clock()->sendStart();
                beatClock.set ({ tempo, now, 0.0 });
                resyncs.push_back (now);
                nextResync += resyncEvery;
            }

            step.step (clock.nowSeconds(), midi);
            pump (33);
        }

        step.stopBeatThread();
        pump (200);
        const auto received = monitor.received();
        midi->closeOutput();
        midi->closeClockOutput();

        std::vector<double> lights, resyncLights, starts, ticks, downbeatTicks;
        std::vector<int> lightBeats;
        int startsSeen = 0, lightsTwice = 0;
        size_t segment = 0;
        double startAt = -1.0;
        int tickIndex = 0;

        for (const auto& r : received)
        {
            const auto t = (double) r.usecs / 1.0e6 - jackAtZero;

            // The segment is the last RESYNC before the message; its ticks count from its Start.
            while (segment + 1 < resyncs.size() && t >= resyncs[segment + 1])
            {
                ++segment;
                startAt = -1.0;
            }

            if (resyncs.empty() || t < resyncs[segment])
                continue;

            const auto resync = resyncs[segment];

            if (r.bytes == std::vector<std::uint8_t> { 0x90, 36, 127 })
            {
                const auto k = std::lround ((t - offset - resync) / beat);
                const auto error = (t - offset - resync - (double) k * beat) * 1000.0;
                (k == 0 ? resyncLights : lights).push_back (error);

                if (k != 0 && std::abs (error) > 2.0)
                    std::printf ("   (light of beat %ld after RESYNC %zu: %+.3f ms)\n", k, segment, error);
                const auto id = (int) segment * 1000 + (int) k;
                lightsTwice += std::find (lightBeats.begin(), lightBeats.end(), id) != lightBeats.end();
                lightBeats.push_back (id);
            }
            else if (r.bytes == std::vector<std::uint8_t> { 0xfa })
            {
                ++startsSeen;
                starts.push_back ((t - resync - offset) * 1000.0);
                startAt = t;
                tickIndex = 0;
            }
            else if (r.bytes == std::vector<std::uint8_t> { 0xf8 } && startAt >= 0.0)
            {
                const auto error = (t - (resync + offset + tickIndex * tick)) * 1000.0;
                ticks.push_back (error);

                if (tickIndex % 24 == 0)
                    downbeatTicks.push_back (error);

                ++tickIndex;
            }
        }

        // Beats the light should have shown: every beat from 1 on in each segment that ended in the run.
        int expected = 0;

        for (size_t i = 0; i + 1 < resyncs.size(); ++i)
            expected += (int) std::ceil ((resyncEvery - std::max (0.0, offset)) / beat) - 1;

        std::printf ("offset %+.0f ms: %zu RESYNCs, %d Starts seen, %d light-ons twice, about %d beats expected\n",
                     offsetMs, resyncs.size(), startsSeen, lightsTwice, expected);
        printErrors ("TAP light on, beats 1 on:", lights);
        printErrors ("TAP light on, the RESYNC beat:", resyncLights);
        printErrors ("Start:", starts);
        printErrors ("ticks (after a Start):", ticks);
        printErrors ("ticks that start a beat:", downbeatTicks);
    }
}

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atoi (argv[1]) : 60;
    juce::ScopedJuceInitialiser_GUI gui;
    JackServer server (48000, 256);

    if (! server.isRunning())
    {
        std::printf ("no JACK server\n");
        return 1;
    }

    TestMidiClient monitor;
    MidiManager::setBackendFactory ([] { return JackMidiDevices::connect(); });
    auto devices = JackMidiDevices::connect ("Ostra clock");

    if (! monitor.isOpen() || devices == nullptr)
        return 1;

    std::printf ("JACK dummy backend, 48000 Hz, 256 frames per period (%.2f ms)\n", 256000.0 / 48000.0);

    for (auto bpm : { 60.0f, 120.0f, 174.0f })
        clockFigures (*devices, monitor, bpm, seconds);

    latencyFigures (monitor, 400);

    std::printf ("The TAP light and the clock against beat time plus offset, at the monitor (when the period that\n"
                 "carries each message ran), 120 BPM, a RESYNC every 4.1 s:\n");

    for (auto offsetMs : { 0.0, 25.0, -40.0 })
        offsetFigures (monitor, offsetMs, seconds);

    MidiManager::deleteInstance();
    return 0;
}
