/*
 * Tests a hub that broadcasts named values to the participants that joined it, and the Preferences
 * singleton that keeps those values in a settings file under a temporary home and replays them to
 * listeners. Recorder is the listening participant: it logs every value it hears and can run a
 * reaction, so a test can send again or make someone leave in the middle of a broadcast. Each
 * fixture test gets its own TempHome, and the fixture deletes the Preferences instance afterwards
 * so the next start reads the disk afresh. Tests that need several starts delete the instance
 * themselves in between. The last test checks how ValueLimits fits the two ends of the Auto Tempo
 * range.
 */
#include "Preferences.h"
#include "ValueLimits.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
    // Logs each value in arrival order before calling react, so a value sent again from inside
    // react shows up after the entry that caused it.
    struct Recorder final : ValueExchange::Participant
    {
        std::vector<std::pair<juce::String, juce::var>> received;
        std::function<void (const juce::String&, const juce::var&)> react;

        void valueChanged (juce::String name, juce::var value) override
        {
            received.emplace_back (name, value);

            if (react)
                react (name, value);
        }
    };

    // Reads the raw text the settings object holds for a key, which is not necessarily what a
    // participant was sent (compare the "0" text with the bool default).
    juce::String stored (const char* key)
    {
        return Preferences::getInstance()->getUserSettings()->getValue (key);
    }

    // The destructor body runs before the members are destroyed, so the Preferences instance goes
    // away while the temporary home still exists.
    struct PreferencesFixture : ::testing::Test
    {
        TempHome home;
        ~PreferencesFixture() override { Preferences::deleteInstance(); }
    };
}

TEST (ValueExchange, BroadcastsInJoiningOrderIncludingTheSenderAndNestsCompletely)
{
    ValueExchange exchange;
    Recorder first, second, third;
    std::vector<juce::String> order;

    for (auto* r : { &first, &second, &third })
        exchange.join (*r);

    first.react = [&] (const juce::String& name, const juce::var&) { order.push_back ("first " + name); };
    third.react = [&] (const juce::String& name, const juce::var&) { order.push_back ("third " + name); };

    // The second re-sends a different value once, from inside its callback.
    second.react = [&] (const juce::String& name, const juce::var& value) {
        order.push_back ("second " + name);

        // The value check lets the re-send happen once; without it the value 2 would not stop the
        // nesting, because each nested call would send again.
        if (name == "A" && (int) value == 1)
            second.sendValue ("A", 2);
    };

    second.sendValue ("A", 1);

    // Traced: first and second hear 1, then second's re-send runs a full nested pass (first,
    // second, third hear 2), and only then does the outer pass reach third with 1.
    EXPECT_EQ (order, (std::vector<juce::String> { "first A", "second A", "first A", "second A", "third A", "third A" }));
    EXPECT_EQ ((int) third.received[0].second, 2) << "the nested broadcast completes first";
    EXPECT_EQ ((int) third.received[1].second, 1);
}

TEST (ValueExchange, ParticipantsLeaveFromTheEndAndAreNeverCalledAfterDestruction)
{
    ValueExchange exchange;
    Recorder a, b;
    exchange.join (a);
    exchange.join (b);
    exchange.join (a);
    // Joins gave a, b, a, and leave removes the last entry for a, which leaves a, b.
    exchange.leave (a);
    EXPECT_EQ (exchange.getParticipants(), (std::vector<ValueExchange::Participant*> { &a, &b }));

    {
        // Destroyed at the end of the block without calling leave; the size check after the
        // broadcast shows the exchange dropped it.
        Recorder temporary;
        exchange.join (temporary);
    }

    exchange.broadcast ("x", 1);
    EXPECT_EQ (exchange.getParticipants().size(), 2u);
    // Exactly one call shows that the earlier duplicate entry for a is gone.
    EXPECT_EQ (a.received.size(), 1u);
}

// With no settings file, start-up writes the file at once with Keep On Top as "1", and a replay
// sends that single value as a bool.
TEST_F (PreferencesFixture, FirstStartStoresOnlyKeepOnTop)
{
    auto* prefs = Preferences::getInstance();
    Recorder session;
    prefs->getExchange().join (session);

    prefs->replayStoredValues();

    ASSERT_EQ (session.received.size(), 1u);
    EXPECT_EQ (session.received[0].first, "Keep On Top");
    EXPECT_TRUE (session.received[0].second.isBool());

    const auto xml = juce::parseXML (home.settingsFile());
    ASSERT_NE (xml, nullptr) << "the file exists right after start-up";
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()),
               "<PROPERTIES><VALUE name=\"Keep On Top\" val=\"1\"/></PROPERTIES>");
    // With no file there was nothing unreadable, so no backup exists.
    EXPECT_FALSE (prefs->getUnreadableFileBackup().exists());
}

// Stored values arrive as text, in file order, under their exact names; the lower-case "keep on
// top" does not count as the key, so the default Keep On Top follows as a fifth value.
TEST_F (PreferencesFixture, ReplaysStoredTextInStoredOrderCaseSensitively)
{
    home.writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"LinkOutput\" val=\"0\"/>\n"
                        "  <VALUE name=\"keep on top\" val=\"0\"/>\n"
                        "  <VALUE name=\"Metronome Volume\" val=\"0.5\"/>\n"
                        "  <VALUE name=\"MidiMapping\"><MAPPINGS/></VALUE>\n"
                        "</PROPERTIES>\n");

    auto* prefs = Preferences::getInstance();
    Recorder session;
    prefs->getExchange().join (session);
    prefs->replayStoredValues();

    ASSERT_EQ (session.received.size(), 5u);
    EXPECT_EQ (session.received[0].first, "LinkOutput");
    EXPECT_TRUE (session.received[0].second.isString());
    EXPECT_FALSE ((bool) session.received[0].second) << "\"0\" converts to false";
    EXPECT_EQ (session.received[1].first, "keep on top");
    EXPECT_EQ ((double) session.received[2].second, 0.5);
    // A value stored as an XML child is delivered as its XML text.
    EXPECT_EQ (session.received[3].second.toString().trim(), "<MAPPINGS/>");
    EXPECT_EQ (session.received[4].first, "Keep On Top") << "another letter case does not count";
    EXPECT_EQ (stored ("Keep On Top"), "1");
}

TEST_F (PreferencesFixture, NumbersFromTheFileOrABroadcastAreFiniteAndWithinTheirRange)
{
    // Every numeric name: text as a hand-edited file holds it, and what its
    // users must receive (the default for what is not a finite number, the
    // nearest limit outside the range, else the stored value).
    struct Case
    {
        const char* name;
        const char* text;
        double expected;
    };
    // Worked cases: "501" lies above 500, so it becomes 500; "1e999" parses to infinity, so it
    // gets the default 0; for Beats Per Bar only 3 and 4 are kept, and anything else, non-numbers
    // included, gives 4.
    const Case cases[] = {
        { "Latency Compensation", "nan", 0.0 },
        { "Latency Compensation", "-inf", 0.0 },
        { "Latency Compensation", "1e999", 0.0 },
        { "Latency Compensation", "501", 500.0 },
        { "Latency Compensation", "-1e300", -500.0 },
        { "Latency Compensation", "-20", -20.0 },
        { "Output Volume", "nan", 0.0 },
        { "Output Volume", "inf", 0.0 },
        { "Output Volume", "-0.5", 0.0 },
        { "Output Volume", "1e30", 4.0 },
        { "Output Volume", "1", 1.0 },
        { "Metronome Volume", "NaN", 0.0 },
        { "Metronome Volume", "infinity", 0.0 },
        { "Metronome Volume", "7", 4.0 },
        { "Metronome Volume", "0.5", 0.5 },
        { "Driver Error Compensation", "nan", 0.0 },
        { "Driver Error Compensation", "99999999999", 48000.0 },
        { "Driver Error Compensation", "-99999999999", -48000.0 },
        { "Driver Error Compensation", "64", 64.0 },
        { "Auto Tempo Minimum", "nan", 60.0 },
        { "Auto Tempo Minimum", "10", 30.0 },
        { "Auto Tempo Minimum", "75.5", 75.5 },
        { "Auto Tempo Maximum", "inf", 200.0 },
        { "Auto Tempo Maximum", "1e30", 300.0 },
        { "Auto Tempo Maximum", "150", 150.0 },
        { "Beats Per Bar", "3", 3.0 },
        { "Beats Per Bar", "4", 4.0 },
        { "Beats Per Bar", "3.5", 4.0 },
        { "Beats Per Bar", "2", 4.0 },
        { "Beats Per Bar", "nan", 4.0 },
        { "Beats Per Bar", "three", 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " = " + c.text);

        // Each call starts Preferences from nothing: the instance is deleted, then the file. With
        // fromTheFile the case is written as the only stored value and replayed; otherwise it is
        // broadcast as a parsed double. The call returns the first value heard under the name, or
        // nullopt if none arrives, which makes the comparison fail.
        const auto receive = [&] (bool fromTheFile) -> std::optional<double> {
            Preferences::deleteInstance();
            home.settingsFile().deleteFile();

            if (fromTheFile)
                home.writeSettings (juce::String ("<PROPERTIES><VALUE name=\"") + c.name + "\" val=\"" + c.text
                                    + "\"/></PROPERTIES>");

            auto* prefs = Preferences::getInstance();
            Recorder user;
            prefs->getExchange().join (user);

            if (fromTheFile)
                prefs->replayStoredValues();
            else
                prefs->getExchange().broadcast (c.name, juce::String (c.text).getDoubleValue());

            for (const auto& [name, value] : user.received)
                if (name == c.name)
                    return name == "Driver Error Compensation" ? (double) (int) value : (double) value;

            return std::nullopt;
        };

        EXPECT_EQ (receive (true), c.expected) << "from the file";
        EXPECT_EQ (receive (false), c.expected) << "broadcast";
    }
}

// LinkOutput comes first, and first joined before second, so second leaves during first's callback
// before it would hear anything. First still hears LinkOutput, MainColor and the default Keep On
// Top.
TEST_F (PreferencesFixture, TheReplaySkipsAParticipantThatLeftMeanwhile)
{
    home.writeSettings ("<PROPERTIES><VALUE name=\"LinkOutput\" val=\"1\"/><VALUE name=\"MainColor\" val=\"ff00ff00\"/></PROPERTIES>");

    auto* prefs = Preferences::getInstance();
    Recorder first, second;
    prefs->getExchange().join (first);
    prefs->getExchange().join (second);

    // Hearing the first value, the first participant makes the second leave,
    // as a page closed by that value would.
    first.react = [&] (const juce::String& name, const juce::var&) {
        if (name == "LinkOutput")
            prefs->getExchange().leave (second);
    };

    prefs->replayStoredValues();

    EXPECT_EQ (first.received.size(), 3u) << "both stored values and the default Keep On Top";
    EXPECT_TRUE (second.received.empty());
}

TEST_F (PreferencesFixture, EveryChangeIsOnDiskBeforeTheNextParticipantHearsIt)
{
    auto* prefs = Preferences::getInstance();
    Recorder later;
    juce::String onDiskWhenHeard;
    // Reads the file from inside the callback of a participant that joined after Preferences was
    // created, to see what was already written when it was called.
    later.react = [&] (const juce::String&, const juce::var&) { onDiskWhenHeard = home.settingsFile().loadFileAsString(); };
    prefs->getExchange().join (later);

    prefs->getExchange().broadcast ("Latency Compensation", 12.0);
    EXPECT_TRUE (onDiskWhenHeard.contains ("name=\"Latency Compensation\" val=\"12")) << onDiskWhenHeard;

    const auto modified = home.settingsFile().getLastModificationTime();
    // The same value again must leave the file's modification time unchanged.
    prefs->getExchange().broadcast ("Latency Compensation", 12.0);
    EXPECT_EQ (home.settingsFile().getLastModificationTime(), modified) << "an unchanged value is not written again";
}

TEST_F (PreferencesFixture, AnUnreadableFileIsKeptAsideBeforeAnythingIsWritten)
{
    // The first VALUE tag is never closed, which makes the file unreadable XML.
    const juce::String handEdited = "<PROPERTIES><VALUE name=\"Output Volume\" val=\"1\"</PROPERTIES>";
    home.writeSettings (handEdited);

    auto* prefs = Preferences::getInstance();
    const auto backup = prefs->getUnreadableFileBackup();
    // The backup has to exist straight after getInstance, before any replay or broadcast could
    // write.
    ASSERT_TRUE (backup.existsAsFile());
    EXPECT_EQ (backup.getParentDirectory(), home.settingsFile().getParentDirectory());
    EXPECT_TRUE (backup.getFileName().startsWith ("Ostra.cfg.unreadable-"));
    EXPECT_EQ (backup.loadFileAsString(), handEdited);

    prefs->replayStoredValues(); // starts empty, as with no file
    EXPECT_EQ (stored ("Keep On Top"), "1");
    EXPECT_FALSE (prefs->getUserSettings()->containsKey ("Output Volume"));
    // Later writes to the settings file leave the backup's bytes as they were.
    EXPECT_EQ (backup.loadFileAsString(), handEdited);
}

TEST_F (PreferencesFixture, FilesTheXmlReaderMustNotSeeAreKeptAsideUnparsed)
{
    // A UTF-8 lead byte that claims more bytes than follow makes JUCE's XML
    // reader step over the end of the text; and no settings file is megabytes long.
    const std::string invalidUtf8 = "<PROPERTIES><VALUE name=\"Output Volume\" val=\"\xf4XY\"/></PROPERTIES>";
    // 5 << 20 is 5,242,880 bytes of '1', above 4 MB (4,194,304 bytes).
    const std::string oversized = "<PROPERTIES><VALUE name=\"Output Volume\" val=\"" + std::string (5 << 20, '1') + "\"/></PROPERTIES>";

    // And a processing instruction inside an element that text follows: the reader never returns.
    const std::string instruction = "<?xml version=\"1.0\"?><PROPERTIES><?x?>y<VALUE name=\"Output Volume\" val=\"1\"/></PROPERTIES>";

    // And text followed by an element inside a value stored as XML: reading
    // the value back writes a null line ending.
    const std::string mixed = "<PROPERTIES><VALUE name=\"Output Volume\" val=\"1\"/>"
                              "<VALUE name=\"MidiMapping\"><A>t<B><C/></B></A></VALUE></PROPERTIES>";

    for (const auto& [what, bytes] : { std::pair { "not UTF-8", invalidUtf8 }, std::pair { "over 4 MB", oversized },
                                       std::pair { "processing instruction", instruction },
                                       std::pair { "text before an element in a stored value", mixed } })
    {
        SCOPED_TRACE (what);
        home.settingsFile().getParentDirectory().createDirectory();
        // Writes the exact bytes, so the invalid UTF-8 reaches the file unchanged.
        ASSERT_TRUE (home.settingsFile().replaceWithData (bytes.data(), bytes.size()));

        auto* prefs = Preferences::getInstance();
        const auto backup = prefs->getUnreadableFileBackup();
        ASSERT_TRUE (backup.existsAsFile());
        EXPECT_FALSE (prefs->getUserSettings()->containsKey ("Output Volume"));

        juce::MemoryBlock kept;
        ASSERT_TRUE (backup.loadFileAsData (kept));
        // The backup must be a byte-for-byte copy, even of input that is not valid text.
        EXPECT_EQ (std::string (static_cast<const char*> (kept.getData()), kept.getSize()), bytes);

        // Without cleanup, the next pass could find this pass's backup or instance and pass the
        // existence check for the wrong reason.
        Preferences::deleteInstance();
        backup.deleteFile();
        home.settingsFile().deleteFile();
    }
}

TEST_F (PreferencesFixture, ValuesSurviveARestart)
{
    Preferences::getInstance()->getExchange().broadcast ("MainColor", "ff112233");
    // The call to stored that follows creates a new instance, which has to find the colour in the
    // file.
    Preferences::deleteInstance();

    EXPECT_EQ (stored ("MainColor"), "ff112233");
    EXPECT_EQ (Preferences::settingsFile(), home.settingsFile());
}

// The Auto Tempo range from its two ends: each as checked alone, then the
// minimum at least 20 BPM below the maximum, giving way to it.
TEST (ValueLimits, AutoTempoRangeKeepsTwentyBpmBetweenItsEnds)
{
    struct Case
    {
        double minimum, maximum, fitMinimum, fitMaximum;
    };
    // Worked cases: 100 and 110 are only 10 apart, so the minimum drops to 90; 40 and 45 would
    // need a minimum of 25, under the lowest allowed 30, so the maximum rises to 50 instead; 10
    // and 400 are each clamped, to 30 and 300; NaN and infinity get the defaults 60 and 200.
    const Case cases[] = {
        { 60.0, 200.0, 60.0, 200.0 },
        { 100.0, 120.0, 100.0, 120.0 },
        { 100.0, 110.0, 90.0, 110.0 },
        { 250.0, 100.0, 80.0, 100.0 },
        { 40.0, 45.0, 30.0, 50.0 },
        { 30.0, 30.0, 30.0, 50.0 },
        { 300.0, 300.0, 280.0, 300.0 },
        { 10.0, 400.0, 30.0, 300.0 },
        { std::nan (""), INFINITY, 60.0, 200.0 },
    };

    for (const auto& c : cases)
    {
        const auto range = ValueLimits::autoTempoRange (c.minimum, c.maximum);
        EXPECT_EQ (range.minimum, c.fitMinimum) << c.minimum << " to " << c.maximum;
        EXPECT_EQ (range.maximum, c.fitMaximum) << c.minimum << " to " << c.maximum;
    }
}
