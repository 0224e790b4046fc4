/*
 * Checks the beat output's OSC messages end to end and the OSC settings' input checks. OscDump
 * runs liblo's oscdump as a child process on a fixed UDP port, writing to a temporary file. It
 * waits until /proc/net/udp shows the port bound, then reads back the messages with their time
 * tags stripped. The first test drives a BeatOutputStep with a hand-advanced time while
 * broadcasting settings on a ValueExchange, and compares what oscdump received. The second test
 * applies single name/value pairs to fresh OscBeatSender::Settings.
 */
#include "BeatOutputStep.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

// The OSC output as liblo's oscdump receives it, on the namespace's loopback.

namespace
{
    constexpr int dumpPort = 9123;

    // /proc/net/udp lists each socket's local address as hex IP, a colon, then the port as four
    // uppercase hex digits, so 9123 is searched for as ":23A3 ". The trailing space stops a match
    // on the first digits of a longer field.
    bool udpPortIsBound (int port)
    {
        const auto table = juce::File ("/proc/net/udp").loadFileAsString();
        return table.contains (":" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4) + " ");
    }

    struct OscDump
    {
        // Each OscDump gets its own temporary file, removed again by the destructor.
        juce::File file = juce::File::createTempFile (".txt");
        juce::ChildProcess process;

        // oscdump is killed before its output file is deleted.
        ~OscDump()
        {
            process.kill();
            file.deleteFile();
        }

        bool start()
        {
            // "exec" makes the shell replace itself with oscdump, so killing the child process
            // stops oscdump rather than only the shell. The path is quoted in case it contains
            // spaces.
            const auto command = "exec oscdump -L " + juce::String (dumpPort) + " > " + file.getFullPathName().quoted();

            if (! process.start (juce::StringArray { "sh", "-c", command }))
                return false;

            // Polls for up to 500 × 10 ms, about five seconds, until oscdump has bound its port.
            for (int i = 0; i < 500 && ! udpPortIsBound (dumpPort); ++i)
                juce::Thread::sleep (10);

            return udpPortIsBound (dumpPort);
        }

        /** The messages without oscdump's time tags, once `count` have come
            and 300 ms passed without more. */
        juce::StringArray messages (int count)
        {
            juce::StringArray lines;

            // Waits for up to five seconds for at least count non-empty lines, rereading the whole
            // file each time.
            for (int i = 0; i < 500; ++i)
            {
                lines = juce::StringArray::fromLines (file.loadFileAsString().trim());
                lines.removeEmptyStrings();

                if (lines.size() >= count)
                    break;

                juce::Thread::sleep (10);
            }

            // The file is read once more after the pause, so any message beyond count shows up and
            // fails the comparison.
            juce::Thread::sleep (300);
            lines = juce::StringArray::fromLines (file.loadFileAsString().trim());
            lines.removeEmptyStrings();

            // Keeps what follows the first space, leaving for example "/ostra/beat i 4".
            for (auto& line : lines)
                line = line.fromFirstOccurrenceOf (" ", false, false);

            return lines;
        }
    };
}

TEST (OscBeatOutput, OffByDefaultThenBeatsBarsAndTempoChangesReachOscdump)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    OscDump dump;
    ASSERT_TRUE (dump.start()) << "oscdump (liblo-tools) is installed by scripts/bootstrap.sh";

    ValueExchange exchange;
    // 120 is the starting tempo, as the first expected "/ostra/bpm" message shows.
    BeatClock beatClock { BeatClockState { 120.0, 0.0, 0.0 } };
    BeatOutputStep step (beatClock, &exchange, [] (juce::uint8, juce::uint8) {});

    // t advances in 33 ms steps, about 30 per second, and each runUntil continues from where the
    // last one stopped.
    auto t = 0.0;
    const auto runUntil = [&] (double end) {
        for (; t < end; t += 0.033)
            step.step (t, nullptr);
    };

    // Nothing while off, even with a target.
    exchange.broadcast (ValueNames::oscOutputHost, "127.0.0.1");
    exchange.broadcast (ValueNames::oscOutputPort, dumpPort);
    // At 120 beats a minute, 1.2 s covers several beats, yet the sender's count must stay at zero.
    runUntil (1.2);
    EXPECT_EQ (step.getOscSender().getNumSent(), 0);

    // On, as the settings file replays it: the tempo at once, then beats 3
    // to 5 (beat 4 starts a bar), a tempo change, beat 6.
    exchange.broadcast (ValueNames::oscOutput, "1");
    runUntil (2.6);
    // The change takes effect at the current step time, so "/ostra/bpm f 150.000000" must arrive
    // before the next beat.
    beatClock.setTempo (150.0, t);
    runUntil (3.0);

    // Off again: nothing more.
    exchange.broadcast (ValueNames::oscOutput, false);
    // Running on to five seconds gives the sender time to send anything it should not after being
    // switched off.
    runUntil (5.0);

    // Beat messages carry the position within the bar, so 4 is followed by 1, and the "/ostra/bar"
    // message comes right after the beat that starts the bar.
    const juce::StringArray expected { "/ostra/bpm f 120.000000", "/ostra/beat i 4", "/ostra/beat i 1",
                                       "/ostra/bar i 1", "/ostra/beat i 2", "/ostra/bpm f 150.000000",
                                       "/ostra/beat i 3" };

    // The joined strings are compared so that a failure prints both lists in full.
    const auto received = dump.messages (expected.size());
    EXPECT_EQ (received.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_EQ (step.getOscSender().getNumSent(), expected.size());
}

TEST (OscBeatOutput, SettingsAreCheckedAsTheyEnter)
{
    struct Case
    {
        const char* name;
        juce::var value;
        bool enabled;
        const char* host;
        int port;
    };
    const Case cases[] = {
        { ValueNames::oscOutput, "1", true, "127.0.0.1", 9000 },
        { ValueNames::oscOutput, false, false, "127.0.0.1", 9000 },
        { ValueNames::oscOutputHost, "192.168.1.30", false, "192.168.1.30", 9000 },
        { ValueNames::oscOutputHost, "show-pc.local", false, "127.0.0.1", 9000 },
        { ValueNames::oscOutputHost, "", false, "127.0.0.1", 9000 },
        { ValueNames::oscOutputPort, "53000", false, "127.0.0.1", 53000 },
        { ValueNames::oscOutputPort, "0", false, "127.0.0.1", 1 },
        { ValueNames::oscOutputPort, "70000", false, "127.0.0.1", 65535 },
        { ValueNames::oscOutputPort, "nan", false, "127.0.0.1", 9000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " = " + c.value.toString());
        OscBeatSender::Settings s;
        EXPECT_TRUE (s.apply (c.name, c.value));
        EXPECT_EQ (s.enabled, c.enabled);
        EXPECT_EQ (s.host, c.host);
        EXPECT_EQ (s.port, c.port);
    }

    OscBeatSender::Settings untouched;
    // A name outside the OSC settings is refused and changes nothing.
    EXPECT_FALSE (untouched.apply (ValueNames::artNetUniverse, 3));
    EXPECT_FALSE (untouched.enabled) << "off by default";
    EXPECT_TRUE (untouched == OscBeatSender::Settings {});
}
