/*
 * Runs the ostra-analyse command on generated audio files and checks its contract: bad input fails
 * with exactly one line on standard error and nothing on standard output, --report and --beats
 * write a tick CSV and a beat list, --json makes the JSON summary the whole standard output, the
 * default output prints one line per bar-wise cycle, and --help and --version answer. split and
 * claimSampleRate are helpers for reading output and for forging WAV headers.
 */
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>

namespace
{
    // Keeps empty fields and returns at least one: "a,,b" gives three fields, and "x\n" split on
    // newlines gives "x" and an empty last field.
    std::vector<std::string> split (const std::string& line, char separator)
    {
        std::vector<std::string> fields;
        std::string field;

        for (auto c : line)
        {
            if (c == separator)
            {
                fields.push_back (field);
                field.clear();
            }
            else
            {
                field += c;
            }
        }

        // The text after the last separator is a field too, even when empty.
        fields.push_back (field);
        return fields;
    }

    // A WAV file whose header claims another sample rate (and the byte rate
    // that goes with it) over the same samples, as a hostile file would.
    void claimSampleRate (const juce::File& wav, juce::uint32 rate)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (wav.loadFileAsData (bytes));

        const auto* data = static_cast<const char*> (bytes.getData());
        const auto end = data + bytes.getSize();
        const auto* fmt = std::search (data, end, "fmt ", "fmt " + 4);
        // A missing tag makes search return end, which fails this check.
        ASSERT_LT (fmt + 16, end) << "no fmt chunk";

        const auto offset = (size_t) (fmt - data);
        // Block align is the bytes per frame, read at chunk offset 20; with 4-byte frames a
        // claimed 4000 Hz gives a byte rate of 16000.
        const auto blockAlign = (juce::uint32) juce::ByteOrder::littleEndianShort (data + offset + 20);
        const juce::uint32 fields[] = { juce::ByteOrder::swapIfBigEndian (rate),
                                        juce::ByteOrder::swapIfBigEndian (rate * blockAlign) };
        // Overwrites the sample rate at chunk offset 12 and the byte rate right after it, both
        // little-endian.
        bytes.copyFrom (fields, (int) offset + 12, sizeof (fields));
        ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));
    }
}

TEST (AnalyseCommand, BadInputGivesOneLineOnStandardErrorAndAFailingExit)
{
    ScratchFolder scratch;
    const auto text = scratch.file ("notes.wav");
    text.replaceWithText ("these are not samples\n");
    const auto empty = scratch.file ("empty.flac");
    empty.create();
    const auto folder = scratch.file ("folder.wav");
    folder.createDirectory();
    const auto audio = scratch.file ("ok.wav");
    // A valid file, so the cases that pair it with a bad option fail on the option alone.
    writeSilentWav (audio, 4410, 44100.0);

    // Rates the engine cannot size its buffers for; 100 MHz once overflowed
    // the ring size, and rates above the range ask for gigabytes.
    std::vector<juce::File> hostileRates;

    // Each file holds valid 44100 Hz samples and only its header rate changes, so the refusal can
    // come only from the claimed rate.
    for (const auto rate : { 100000000u, 1000000u, 4000u })
    {
        hostileRates.push_back (scratch.file ("claims-" + juce::String (rate) + ".wav"));
        writeSilentWav (hostileRates.back(), 4410, 44100.0);
        claimSampleRate (hostileRates.back(), rate);
    }

    struct Case
    {
        std::vector<std::string> arguments;
        const char* mentions;
    };

    // Missing, undecodable, empty and folder inputs, no input, an unknown option, malformed or
    // negative --tap and --resync values, the forged rates and an unwritable report path, each
    // with a word its error line must contain.
    const Case cases[] = {
        { { scratch.file ("missing.wav").getFullPathName().toStdString() }, "no such file" },
        { { text.getFullPathName().toStdString() }, "cannot decode" },
        { { empty.getFullPathName().toStdString() }, "cannot decode" },
        { { folder.getFullPathName().toStdString() }, "folder" },
        { {}, "no audio file" },
        { { "--frobnicate", audio.getFullPathName().toStdString() }, "unknown option" },
        { { "--tap", "1.0,soon", audio.getFullPathName().toStdString() }, "--tap" },
        { { "--tap", "-1.0", audio.getFullPathName().toStdString() }, "--tap" },
        { { "--tap", "0.5,-0.001", audio.getFullPathName().toStdString() }, "--tap" },
        { { "--resync", "-3", audio.getFullPathName().toStdString() }, "--resync" },
        { { hostileRates[0].getFullPathName().toStdString() }, "sample rate of 100000000 Hz" },
        { { hostileRates[1].getFullPathName().toStdString() }, "sample rate of 1000000 Hz" },
        { { hostileRates[2].getFullPathName().toStdString() }, "sample rate of 4000 Hz" },
        { { "--report", scratch.file ("no/such/folder/r.csv").getFullPathName().toStdString(),
            audio.getFullPathName().toStdString() },
          "report" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mentions);
        const auto run = runAnalyse (c.arguments, scratch);

        // ASSERT_EQ ends the whole test at the first case whose error is not exactly one line.
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.out, "");
        ASSERT_EQ (run.errLines().size(), 1u) << run.err;
        EXPECT_NE (run.err.find (c.mentions), std::string::npos) << run.err;
    }
}

TEST (AnalyseCommand, WritesTheTickReportAndTheBeatList)
{
    ScratchFolder scratch;
    const auto audio = scratch.file ("silence.wav");
    writeSilentWav (audio, 44100 * 3 + 2000, 44100.0); // 3.045 s
    const auto report = scratch.file ("report.csv");
    const auto beats = scratch.file ("beats.txt");

    const auto run = runAnalyse ({ "--report", report.getFullPathName().toStdString(),
                                   "--beats", beats.getFullPathName().toStdString(),
                                   audio.getFullPathName().toStdString() },
                                 scratch);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto rows = readLines (report);
    // 3.045 s of audio holds 30 whole 100 ms ticks, plus the header row.
    ASSERT_EQ (rows.size(), 1u + 30u);
    EXPECT_EQ (rows[0], "time_s,tempo_bpm,next_beat_s,tracking_state");

    auto previousTime = 0.0;

    for (size_t i = 1; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i]);
        const auto fields = split (rows[i], ',');
        ASSERT_EQ (fields.size(), 4u);

        const auto time = std::stod (fields[0]);
        // Tick i runs at the end of the first 512-frame block reaching i / 10 s, so its time lies
        // in [i / 10, i / 10 + one block).
        EXPECT_GE (time, (double) i / 10.0);
        EXPECT_LT (time, (double) i / 10.0 + 512.0 / 44100.0);
        EXPECT_GT (time, previousTime);
        previousTime = time;

        // Silence never moves the clock: 120 BPM, beats on the half seconds.
        EXPECT_DOUBLE_EQ (std::stod (fields[1]), 120.0);
        // The next beat is the next half second strictly after the time: at 0.104 s, floor(1.208)
        // / 2 = 0.5; at exactly 1.0 it would be 1.5.
        EXPECT_NEAR (std::stod (fields[2]), std::floor (time * 2.0 + 1.0) / 2.0, 1.0e-6);
        EXPECT_EQ (fields[3], "0");
    }

    // Beats from 0 at 0.5 s spacing with six decimals; 3.5 lies past the 3.045 s end.
    EXPECT_EQ (readLines (beats),
               (std::vector<std::string> { "0.000000", "0.500000", "1.000000", "1.500000",
                                           "2.000000", "2.500000", "3.000000" }));
}

TEST (AnalyseCommand, JsonSummaryIsTheOnlyStandardOutput)
{
    ScratchFolder scratch;
    const auto audio = scratch.file ("silence.wav");
    // Four seconds of mono at 22050 Hz, hence 40 ticks and a duration of 4.0 below.
    writeSilentWav (audio, 22050 * 4, 22050.0, 1);

    // Taps make the engine print "tapCount" lines; they belong on the standard error.
    const auto run = runAnalyse ({ "--json", "--tap", "2.5,2.9", audio.getFullPathName().toStdString() }, scratch);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The tap lines reach standard error, and standard output must still parse as JSON.
    EXPECT_NE (run.err.find ("tapCount 2"), std::string::npos) << run.err;

    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (juce::String (run.out), json).wasOk()) << run.out;

    EXPECT_DOUBLE_EQ ((double) json["duration_s"], 4.0);
    EXPECT_EQ ((int) json["ticks"], 40);
    EXPECT_EQ ((int) json["sample_rate"], 22050);
    EXPECT_EQ ((int) json["channels"], 1);
    EXPECT_DOUBLE_EQ ((double) json["final_tempo_bpm"], 120.0);
    ASSERT_TRUE (json.hasProperty ("tracking_state_2_at_s"));
    // The key must be present with a void value, which differs from a missing key.
    EXPECT_TRUE (json["tracking_state_2_at_s"].isVoid()) << "silence is never tracked with confidence";
    EXPECT_GT ((double) json["realtime_factor"], 0.0);
}

TEST (AnalyseCommand, DefaultOutputHasOneLinePerAnalysisCycle)
{
    ScratchFolder scratch;
    const auto audio = scratch.file ("silence.wav");
    writeSilentWav (audio, 44100 * 9, 44100.0);

    // At 120 BPM a bar lasts 2 s: cycles at the first ticks of the bars at 0, 2, 4, 6 and 8 s.
    const auto run = runAnalyse ({ audio.getFullPathName().toStdString() }, scratch);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto lines = split (run.out, '\n');
    ASSERT_EQ (lines.size(), 6u) << run.out; // five lines and the empty rest after the last newline
    // The first cycle is the first tick, at the end of the block that reaches 4410 frames: 4608 /
    // 44100 = 0.104 s.
    EXPECT_EQ (lines[0], "t=0.104 tempo=120.000 phase=kept state=0");
    // The fifth line is the cycle of the bar at 8 s.
    EXPECT_EQ (lines[4].substr (0, 5), "t=8.0");
}

TEST (AnalyseCommand, HelpAndVersion)
{
    ScratchFolder scratch;

    const auto version = runAnalyse ({ "--version" }, scratch);
    EXPECT_EQ (version.exitCode, 0);
    // The version line is the program name, the build's version macro and a newline.
    EXPECT_EQ (version.out, std::string ("ostra-analyse ") + OSTRA_VERSION + "\n");

    const auto help = runAnalyse ({ "--help" }, scratch);
    EXPECT_EQ (help.exitCode, 0);

    // Help only has to mention these five options; each one missing is reported by name.
    for (const auto* option : { "--tap", "--resync", "--report", "--beats", "--json" })
        EXPECT_NE (help.out.find (option), std::string::npos) << option;
}
