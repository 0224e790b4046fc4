#include "DemoLoop.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
    juce::File writeDemo (const ScratchFolder& scratch, double tempo, double seconds)
    {
        const auto file = scratch.file ("demo-" + juce::String (tempo) + ".wav");
        writeWav (file, renderDemoLoop ({ tempo, seconds, 44100.0, 2 }), 44100.0);
        return file;
    }

    double finalTempoOf (const ToolRun& run)
    {
        const auto json = juce::JSON::parse (juce::String (run.out));
        return (double) json["final_tempo_bpm"];
    }
}

// The report and the beat list with Auto Tempo off, byte for byte as the
// tracker wrote them before the mode existed (the files in data/ were written
// by that build from the same loops).
TEST (AutoTempoCommand, ModeOffLeavesTheReportUnchanged)
{
    struct Case
    {
        double tempo, seconds;
        const char* name;
    };
    const Case cases[] = { { 96.0, 16.0, "demo-96bpm-16s" }, { 140.0, 12.0, "demo-140bpm-12s" } };
    const juce::File data (OSTRA_TOOL_TEST_DATA);

    // Four beats per bar, by default or said outright, is the tracker as it was.
    for (const auto& c : cases)
    {
        for (const auto& bars : { std::vector<std::string> {}, std::vector<std::string> { "--beats-per-bar", "4" } })
        {
            SCOPED_TRACE (juce::String (c.name) + (bars.empty() ? "" : " --beats-per-bar 4"));
            ScratchFolder scratch;
            const auto report = scratch.file ("report.csv"), beats = scratch.file ("beats.txt");
            auto arguments = bars;

            for (const auto& a : { std::string ("--report"), report.getFullPathName().toStdString(), std::string ("--beats"),
                                   beats.getFullPathName().toStdString(),
                                   writeDemo (scratch, c.tempo, c.seconds).getFullPathName().toStdString() })
                arguments.push_back (a);

            const auto run = runAnalyse (arguments, scratch);
            ASSERT_EQ (run.exitCode, 0) << run.err;

            EXPECT_EQ (report.loadFileAsString(), data.getChildFile (juce::String (c.name) + ".report.csv").loadFileAsString());
            EXPECT_EQ (beats.loadFileAsString(), data.getChildFile (juce::String (c.name) + ".beats.txt").loadFileAsString());
        }
    }
}

// 96 BPM lies beyond what the bar-wise tracker reaches from 120 (it settles on
// 128); --auto-tempo must reach the engine and find it.
TEST (AutoTempoCommand, AutoTempoFindsWhatTheClockCannotReach)
{
    ScratchFolder scratch;
    const auto audio = writeDemo (scratch, 96.0, 30.0).getFullPathName().toStdString();

    const auto plain = runAnalyse ({ "--json", audio }, scratch);
    const auto automatic = runAnalyse ({ "--json", "--auto-tempo", audio }, scratch);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (automatic.exitCode, 0) << automatic.err;

    EXPECT_GT (std::abs (finalTempoOf (plain) - 96.0), 5.0);
    EXPECT_NEAR (finalTempoOf (automatic), 96.0, 1.0);
}

TEST (AutoTempoCommand, TempoRangeIsCheckedWhereItEnters)
{
    ScratchFolder scratch;
    const auto audio = scratch.file ("silence.wav");
    writeSilentWav (audio, 44100, 44100.0);
    const auto path = audio.getFullPathName().toStdString();

    struct Case
    {
        const char* range;
        bool accepted;
    };
    const Case cases[] = { { "70:180", true }, { "30:300", true }, { "20:180", false }, { "70:400", false }, { "100:140", true }, { "100:120", true }, { "100:119.9", false }, { "180:70", false }, { "nan:180", false }, { "70", false }, { "70:", false }, { ":180", false }, { "70:1e999", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        const auto run = runAnalyse ({ "--auto-tempo", "--tempo-range", c.range, "--json", path }, scratch);

        if (c.accepted)
        {
            EXPECT_EQ (run.exitCode, 0) << run.err;
        }
        else
        {
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_NE (run.err.find ("--tempo-range"), std::string::npos) << run.err;
        }
    }
}

// --beats-per-bar reaches the engine: the once-a-bar cycle (a line of output
// each) comes every three beats of the clock's 120 BPM over silence, 1.5 s
// apart, and every four, 2 s apart, by default. Only 3 and 4 are taken.
TEST (AutoTempoCommand, BeatsPerBarSetsTheLengthOfTheBar)
{
    ScratchFolder scratch;
    const auto audio = scratch.file ("silence.wav");
    writeSilentWav (audio, 44100 * 12, 44100.0);
    const auto path = audio.getFullPathName().toStdString();

    const auto cycleSpacing = [&] (std::vector<std::string> arguments) {
        arguments.push_back (path);
        const auto run = runAnalyse (arguments, scratch);
        EXPECT_EQ (run.exitCode, 0) << run.err;

        std::vector<double> times;

        for (const auto& line : juce::StringArray::fromLines (juce::String (run.out)))
            if (line.startsWith ("t="))
                times.push_back (line.fromFirstOccurrenceOf ("t=", false, false).upToFirstOccurrenceOf (" ", false, false).getDoubleValue());

        EXPECT_GE (times.size(), 5u);
        return times.size() < 2 ? 0.0 : (times.back() - times.front()) / (double) (times.size() - 1);
    };

    EXPECT_NEAR (cycleSpacing ({}), 2.0, 0.02);
    EXPECT_NEAR (cycleSpacing ({ "--beats-per-bar", "4" }), 2.0, 0.02);
    EXPECT_NEAR (cycleSpacing ({ "--beats-per-bar", "3" }), 1.5, 0.02);

    for (const auto* refused : { "2", "5", "3.5", "three", "" })
    {
        SCOPED_TRACE (refused);
        const auto run = runAnalyse ({ "--beats-per-bar", refused, path }, scratch);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_NE (run.err.find ("--beats-per-bar"), std::string::npos) << run.err;
    }
}
