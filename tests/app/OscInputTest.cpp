/*
 * Tests OscInput in two layers. The first layer needs no network: commandFor, the filter that
 * turns a message into a tap, resync, double, half or no command, and the pattern matching of
 * OscPatternMatcher. The second layer is the process's one OscInput receiving real UDP datagrams
 * on its fixed port, sent by the oscsend tool or built by hand. Tests that need the port skip when
 * PrivateNetwork gives a reason, and one test runs in a child process to check what a taken port
 * does. RecordingListener logs each message with the command the filter gives it, and runUntil and
 * pump drive the message loop until deliveries arrive.
 */
#include "OscInput.h"
#include "OscPatternMatcher.h"
#include "PrivateNetwork.h"

#include "BeatClock.h"
#include "TapTempo.h"
#include "MessageLoop.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using Command = OscInput::Command;

namespace
{
    // Building the address pattern can throw juce::OSCFormatError, which the short-pattern test
    // catches.
    juce::OSCMessage message (const char* pattern, std::initializer_list<juce::OSCArgument> arguments)
    {
        juce::OSCMessage m { juce::OSCAddressPattern (pattern) };
        for (const auto& argument : arguments)
            m.addArgument (argument);
        return m;
    }

    struct FilterCase
    {
        const char* what;
        juce::OSCMessage message;
        Command expected;
    };

    std::vector<FilterCase> filterCases()
    {
        // Floats count as one when they lie in [1, 2), as truncation toward zero gives. So 1.9 and
        // the float just below 2 tap, while 0.99, 2.0 and -1.5 do not, and NaN and infinity must
        // give none as well.
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        const auto infinity = std::numeric_limits<float>::infinity();

        return {
            { "int 1 taps", message ("/tap", { 1 }), Command::tap },
            { "int 0 (a release) is ignored", message ("/tap", { 0 }), Command::none },
            { "int 2", message ("/tap", { 2 }), Command::none },
            { "int -1", message ("/tap", { -1 }), Command::none },
            { "float 1.0", message ("/tap", { 1.0f }), Command::tap },
            { "float 1.9", message ("/tap", { 1.9f }), Command::tap },
            { "float just below 2", message ("/tap", { std::nextafter (2.0f, 0.0f) }), Command::tap },
            { "float 0.99", message ("/tap", { 0.99f }), Command::none },
            { "float 2.0", message ("/tap", { 2.0f }), Command::none },
            { "float -1.5 truncates to -1", message ("/tap", { -1.5f }), Command::none },
            { "float NaN", message ("/tap", { nan }), Command::none },
            { "float infinity", message ("/tap", { infinity }), Command::none },
            { "resync int 1", message ("/resync", { 1 }), Command::resync },
            { "resync float 1.5", message ("/resync", { 1.5f }), Command::resync },
            { "resync int 0", message ("/resync", { 0 }), Command::none },
            { "no argument", message ("/tap", {}), Command::none },
            { "two arguments", message ("/tap", { 1, 1 }), Command::none },
            { "string \"1\"", message ("/tap", { juce::String ("1") }), Command::none },
            { "colour", message ("/tap", { juce::OSCColour { 0, 0, 0, 1 } }), Command::none },
            { "\"/t?p\" matches /tap", message ("/t?p", { 1 }), Command::tap },
            { "\"/re*\" matches /resync", message ("/re*", { 1 }), Command::resync },
            { "\"/*\" matches both and counts as tap", message ("/*", { 1 }), Command::tap },
            { "\"/{resync,tap}\" counts as tap", message ("/{resync,tap}", { 1 }), Command::tap },
            { "\"/[r]esync\"", message ("/[r]esync", { 1 }), Command::resync },
            { "case matters", message ("/TAP", { 1 }), Command::none },
            { "longer address", message ("/tap/now", { 1 }), Command::none },
            { "prefix only", message ("/ta", { 1 }), Command::none },
            { "other address", message ("/play", { 1 }), Command::none },
            { "\"/tap/\" is /tap", message ("/tap/", { 1 }), Command::tap },
            { "\"//t*\" is one part", message ("//t*", { 1 }), Command::tap },
            { "\"/t*/\" is one part", message ("/t*/", { 1 }), Command::tap },
            { "\"/*/*\" has two parts", message ("/*/*", { 1 }), Command::none },
            { "\"/[a-z]ap\"", message ("/[a-z]ap", { 1 }), Command::tap },
            { "\"/[!t]ap\"", message ("/[!t]ap", { 1 }), Command::none },
            { "\"/re{s,x}ync\"", message ("/re{s,x}ync", { 1 }), Command::resync },
            { "\"/t?p?\"", message ("/t?p?", { 1 }), Command::none },
            { "double int 1", message ("/double", { 1 }), Command::doubleTempo },
            { "double float 1.5", message ("/double", { 1.5f }), Command::doubleTempo },
            { "double int 0", message ("/double", { 0 }), Command::none },
            { "double float 2.0", message ("/double", { 2.0f }), Command::none },
            { "double NaN", message ("/double", { nan }), Command::none },
            { "double two arguments", message ("/double", { 1, 1 }), Command::none },
            { "half int 1", message ("/half", { 1 }), Command::halfTempo },
            { "half float 1.0", message ("/half", { 1.0f }), Command::halfTempo },
            { "half int -1", message ("/half", { -1 }), Command::none },
            { "half no argument", message ("/half", {}), Command::none },
            { "\"/h*\" matches /half", message ("/h*", { 1 }), Command::halfTempo },
            { "\"/d?uble\" matches /double", message ("/d?uble", { 1 }), Command::doubleTempo },
            { "\"/{half,double}\" counts as double", message ("/{half,double}", { 1 }), Command::doubleTempo },
            { "\"/double/\" is /double", message ("/double/", { 1 }), Command::doubleTempo },
            { "\"/halve\" is not /half", message ("/halve", { 1 }), Command::none },
        };
    }

    // Patterns that take JUCE's backtracking matcher minutes or longer, each
    // with the one int argument 1.
    std::vector<juce::String> hostilePatterns()
    {
        // Each ends in a character that no address here contains (x or q), so every match must
        // fail. That makes a backtracking matcher try every way of sharing the address among the
        // stars.
        return {
            "/" + juce::String::repeatedString ("*", 100) + "x",
            "/" + juce::String::repeatedString ("*", 5000) + "x",
            "/" + juce::String::repeatedString ("*?", 60) + "x",
            "/" + juce::String::repeatedString ("*{r,re,res}", 60) + "q",
            "/" + juce::String::repeatedString ("*[a-z]", 60) + "q",
            "/" + juce::String::repeatedString ("*[]", 60) + "q",
        };
    }

    /** What the session's listener does with OSC, recorded instead of performed. */
    struct RecordingListener final : juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
    {
        void oscMessageReceived (const juce::OSCMessage& m) override
        {
            // commandName names only tap and resync, so double and half would be logged as none;
            // the logging tests send neither.
            received.push_back (m.getAddressPattern().toString() + " " + commandName (OscInput::commandFor (m)));

            // Lets a test act on each tap in arrival order, on the message thread.
            if (OscInput::commandFor (m) == Command::tap && onTap)
                onTap();
        }

        void oscBundleReceived (const juce::OSCBundle&) override { ++bundles; } // the session ignores bundles

        static juce::String commandName (Command c)
        {
            return c == Command::tap ? "tap" : c == Command::resync ? "resync"
                                                                    : "none";
        }

        std::vector<juce::String> received;
        // Bundles are counted, never opened.
        int bundles = 0;
        std::function<void()> onTap;
    };

    /** Runs the message loop until n messages (filtered or not) have arrived. */
    bool waitForMessages (const RecordingListener& listener, size_t n)
    {
        return runUntil ([&] { return listener.received.size() >= n; });
    }

    int oscsend (const juce::StringArray& arguments)
    {
        // Sends to the loopback address and the input's own port. The arguments are the OSC
        // address, then the type tags, then one value for each tag.
        juce::StringArray command { "oscsend", "127.0.0.1", juce::String (OscInput::port) };
        command.addArray (arguments);

        juce::ChildProcess process;
        if (! process.start (command))
            return -1;

        // Returns -1 when the tool cannot be started; otherwise the tool's exit code after waiting
        // at most 10 seconds.
        process.waitForProcessToFinish (10000);
        return (int) process.getExitCode();
    }

    // OSC encodes strings padded with zeros to a multiple of four bytes.
    void appendPadded (juce::MemoryBlock& block, const char* text)
    {
        const auto length = std::strlen (text);
        block.append (text, length);
        const char zeros[4] = {};
        // Always appends 1 to 4 zeros, so the text keeps its terminator: "/tap" (4) gets 4 and
        // ",i" (2) gets 2.
        block.append (zeros, 4 - length % 4);
    }

    void appendInt32 (juce::MemoryBlock& block, juce::int32 value)
    {
        // The bits are kept as they are, so -1 is sent as four 0xff bytes.
        const auto bigEndian = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) value);
        block.append (&bigEndian, 4);
    }

    juce::MemoryBlock rawMessage (const char* address, const char* typeTags, std::initializer_list<juce::int32> words)
    {
        juce::MemoryBlock block;
        appendPadded (block, address);
        // Passing nullptr leaves out the type tag string altogether.
        if (typeTags != nullptr)
            appendPadded (block, typeTags);
        // Words are appended whatever the tags say, so a test can send a value the tags do not
        // promise, or leave a promised one out.
        for (auto word : words)
            appendInt32 (block, word);
        return block;
    }

    // Another program holds the port, without address reuse so the input's
    // bind cannot share it. Runs in a child process; the exit code says what failed.
    [[noreturn]] void holdThePortThenStartTheInput()
    {
        // A plain UDP socket at the input's port on every interface, with no reuse option set.
        const auto holder = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) OscInput::port);
        address.sin_addr.s_addr = htonl (INADDR_ANY);

        // Exit codes 10 to 14 tell the parent which step failed, and stderr carries a matching
        // line.
        if (holder < 0 || ::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            std::fprintf (stderr, "cannot hold the port\n");
            // _Exit ends the child at once, without static destructors or the test framework's
            // teardown.
            std::_Exit (10);
        }

        // The GUI runtime starts only after the port is held, so the input is created against a
        // taken port.
        juce::ScopedJuceInitialiser_GUI gui;
        auto* input = OscInput::getInstance();

        if (input == nullptr || input->isReceiving())
        {
            std::fprintf (stderr, "the input should exist without a socket\n");
            std::_Exit (11);
        }

        RecordingListener listener;
        input->addListener (&listener);

        // The datagram reaches the port's holder, and nothing reaches the input.
        char datagram[64];
        // The datagram must reach the holder; if it did not, the silence of the input would prove
        // nothing.
        if (oscsend ({ "/tap", "i", "1" }) != 0 || ::recv (holder, datagram, sizeof (datagram), 0) <= 0)
        {
            std::fprintf (stderr, "the holder got nothing\n");
            std::_Exit (12);
        }

        // Gives the input time to deliver anything it might have received.
        pump (100);

        if (! listener.received.empty())
        {
            std::fprintf (stderr, "the input delivered a message\n");
            std::_Exit (13);
        }

        input->removeListener (&listener);
        // After deleteInstance, getInstance must not build a new input, since there is only one
        // per process.
        OscInput::deleteInstance();

        if (OscInput::getInstance() != nullptr)
        {
            std::fprintf (stderr, "the input was created a second time\n");
            std::_Exit (14);
        }

        ::close (holder);
        // The parent matches this text as well as the exit code 0.
        std::fprintf (stderr, "silent\n");
        std::_Exit (0);
    }

    bool sendRaw (const juce::MemoryBlock& bytes)
    {
        // A fresh socket for each datagram; the send counts only if every byte was written.
        juce::DatagramSocket socket;
        return socket.write ("127.0.0.1", OscInput::port, bytes.getData(), (int) bytes.getSize()) == (int) bytes.getSize();
    }
}

TEST (OscFilter, AcceptsOnlyTapOrResyncWithOneArgumentEqualToOne)
{
    // commandFor needs no socket, so these cases run without the network.
    for (const auto& c : filterCases())
        EXPECT_EQ (OscInput::commandFor (c.message), c.expected) << c.what;
}

TEST (OscFilter, HostilePatternsAreAnsweredInStepsLinearInTheirLength)
{
    for (const auto& pattern : hostilePatterns())
    {
        // Only the first 40 characters label a failure, since some patterns run to thousands.
        SCOPED_TRACE (pattern.substring (0, 40));
        EXPECT_EQ (OscInput::commandFor (message (pattern.toRawUTF8(), { 1 })), Command::none);

        // Each pattern character looks at each position of the address once.
        for (const auto* address : { "/tap", "/resync" })
        {
            int steps = 0;
            EXPECT_FALSE (OscPatternMatcher::matches (pattern, address, &steps));
            // The bound is the pattern's length times the address's length plus one. "/", 100
            // stars and "x" make 102 characters, so against "/tap" at most 102 × 5 = 510 steps are
            // allowed.
            EXPECT_LE (steps, pattern.length() * ((int) std::strlen (address) + 1)) << address;
        }
    }

    // Without the trailing character the same floods match, as JUCE's matcher says.
    EXPECT_EQ (OscInput::commandFor (message (("/" + juce::String::repeatedString ("*", 5000)).toRawUTF8(), { 1 })),
               Command::tap);
}

TEST (OscFilter, PatternsMatchAsJucesMatcherSaysForShortPatterns)
{
    // Short enough for JUCE's own matcher to answer at once; every character
    // that means something in a pattern, and the letters of both addresses.
    const juce::String alphabet ("tapresync*?[]{},!-/");
    // A fixed seed draws the same 200000 patterns on every run, so any mismatch can be reproduced.
    juce::Random random (12);
    const juce::OSCAddress addresses[] = { juce::OSCAddress ("/tap"), juce::OSCAddress ("/resync") };
    int compared = 0, matched = 0;

    for (int i = 0; i < 200000; ++i)
    {
        juce::String pattern ("/");
        // One to nine characters after the slash.
        const auto length = 1 + random.nextInt (9);

        for (int c = 0; c < length; ++c)
            pattern += alphabet[random.nextInt (alphabet.length())];

        std::unique_ptr<juce::OSCAddressPattern> parsed;

        try
        {
            parsed = std::make_unique<juce::OSCAddressPattern> (pattern);
        }
        catch (const juce::OSCFormatError&)
        {
            continue; // never reaches the filter: the receiver refuses it
        }

        for (const auto& address : addresses)
        {
            const auto expected = parsed->matches (address);
            // Compared in the form JUCE parsed the pattern to, as a received message would carry
            // it.
            ASSERT_EQ (OscPatternMatcher::matches (parsed->toString(), address.toString()), expected)
                << pattern << " against " << address.toString();
            ++compared;
            matched += expected ? 1 : 0;
        }
    }

    // The draw must hold both answers in quantity for the comparison to mean anything.
    EXPECT_GT (matched, 1000);
    EXPECT_GT (compared - matched, 1000);
}

// Declared before the suites that create the process's one OscInput: the
// child process that this test starts must find the port free.
TEST (OscInputPortTaken, LeavesTheInputSilentWithoutASocket)
{
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    // An input in the parent would hold the port, and the child's holder could not bind it.
    if (OscInput::getInstanceWithoutCreating() != nullptr)
        GTEST_SKIP() << "needs a process without an OscInput; run it alone (ctest does)";

    // The threadsafe style runs the child as a new execution of the test binary rather than a
    // plain fork, so it starts without the parent's threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Passes only if the child exits with 0 and its stderr matches "silent".
    EXPECT_EXIT (holdThePortThenStartTheInput(), ::testing::ExitedWithCode (0), "silent");
}

class OscInputOnItsPort : public ::testing::Test
{
protected:
    // Only on an isolated network are the GUI runtime started and the input created, once for
    // every test in the suite.
    static void SetUpTestSuite()
    {
        if (! PrivateNetwork::isIsolated())
            return;

        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        OscInput::getInstance();
    }

    static void TearDownTestSuite()
    {
        // Deleted once, at the end: the process never gets another one.
        OscInput::deleteInstance();
        gui.reset();
    }

    void SetUp() override
    {
        if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
            GTEST_SKIP() << reason;

        input = OscInput::getInstance();
        ASSERT_NE (input, nullptr);
        // If isReceiving fails, another program holds the port.
        ASSERT_TRUE (input->isReceiving()) << "port " << OscInput::port << " is taken";
        // A fresh listener for each test, added here and removed in TearDown, so each test's log
        // starts empty.
        input->addListener (&listener);
    }

    void TearDown() override
    {
        // input stays null when SetUp skipped, and then there is nothing to remove.
        if (input != nullptr)
            input->removeListener (&listener);
    }

    // static inline, so the suite-level setup can own it without a definition outside the class.
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    OscInput* input = nullptr;
    RecordingListener listener;
};

TEST_F (OscInputOnItsPort, FiltersRealDatagramsFromOscsendInArrivalOrder)
{
    struct SendCase
    {
        juce::StringArray arguments;
        const char* expected;
    };
    // Each case carries the log line it should produce: the address as sent and the command the
    // filter chose. Messages that command nothing still appear, as none.
    const SendCase cases[] = {
        { { "/tap", "i", "1" }, "/tap tap" },
        { { "/tap", "i", "0" }, "/tap none" },
        { { "/tap", "f", "1.9" }, "/tap tap" },
        { { "/tap", "f", "2.0" }, "/tap none" },
        { { "/tap", "f", "0.99" }, "/tap none" },
        { { "/t?p", "i", "1" }, "/t?p tap" },
        { { "/resync", "i", "1" }, "/resync resync" },
        { { "/*", "i", "1" }, "/* tap" },
        { { "/tap" }, "/tap none" },
        { { "/tap", "ii", "1", "1" }, "/tap none" },
        { { "/tap", "s", "1" }, "/tap none" },
    };

    std::vector<juce::String> expected;
    for (const auto& c : cases)
    {
        // Zero means oscsend ran and sent; a lost datagram is caught by the wait below.
        ASSERT_EQ (oscsend (c.arguments), 0) << c.arguments.joinIntoString (" ");
        expected.push_back (c.expected);

        // One at a time, so that a lost datagram shows which one it was.
        ASSERT_TRUE (waitForMessages (listener, expected.size())) << c.arguments.joinIntoString (" ");
    }

    // The whole log is compared at the end, which checks the arrival order as well as the content.
    EXPECT_EQ (listener.received, expected);
}

TEST_F (OscInputOnItsPort, BundlesAndMalformedPacketsCommandNothing)
{
    // A bundle (time tag "immediately") holding "/tap" with int 1.
    const auto tap = rawMessage ("/tap", ",i", { 1 });
    // The padded tag, two time tag words, then the element's size and its bytes.
    juce::MemoryBlock bundle;
    appendPadded (bundle, "#bundle");
    appendInt32 (bundle, 0);
    appendInt32 (bundle, 1);
    appendInt32 (bundle, (juce::int32) tap.getSize());
    bundle.append (tap.getData(), tap.getSize());

    // Sent bare first, to show that the same bytes are accepted outside a bundle.
    ASSERT_TRUE (sendRaw (tap)) << "the hand-made message itself is well formed";
    ASSERT_TRUE (sendRaw (bundle));
    ASSERT_TRUE (sendRaw (rawMessage ("/tap", ",h", { 0, 1 })));          // int64: a type the receiver cannot read
    ASSERT_TRUE (sendRaw (rawMessage ("/tap", ",d", { 0x3ff00000, 0 }))); // double 1.0: likewise
    ASSERT_TRUE (sendRaw (rawMessage ("/tap", ",i", {})));                // the promised int is missing
    ASSERT_TRUE (sendRaw (rawMessage ("/tap", "i", { 1 })));              // type tags without the comma
    ASSERT_TRUE (sendRaw (rawMessage ("tap", ",i", { 1 })));              // address without the slash
    ASSERT_TRUE (sendRaw (rawMessage ("/tap", ",r", { 1 })));             // a colour: parsed, then filtered

    // Datagrams are handled in order, so once this arrives all the above have been.
    ASSERT_TRUE (sendRaw (rawMessage ("/resync", ",i", { 1 })));
    // Three log entries: the bare tap, the colour filtered to none, and the resync. The bundle is
    // only counted, and the five malformed datagrams give nothing.
    ASSERT_TRUE (waitForMessages (listener, 3));

    EXPECT_EQ (listener.received, (std::vector<juce::String> { "/tap tap", "/tap none", "/resync resync" }));
    EXPECT_EQ (listener.bundles, 1);
}

TEST_F (OscInputOnItsPort, HostileDatagramsAreRefusedAndTheInputGoesOn)
{
    // Found by fuzzing: an address of invalid UTF-8 that made JUCE's reader
    // copy out of bounds and take the program down.
    const juce::uint8 invalidUtf8Address[] = { 0x2f, 0x7b, 0x48, 0x48, 0x48, 0x48, 0x23, 0x48, 0x48, 0xaf, 0xb7,
                                               0xb7, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x48 };

    // The size word -1 arrives as 0xffffffff.
    juce::MemoryBlock negativeBlob = rawMessage ("/tap", ",b", { -1, 0 });

    juce::MemoryBlock elementBeyondTheEnd;
    appendPadded (elementBeyondTheEnd, "#bundle");
    appendInt32 (elementBeyondTheEnd, 0);
    appendInt32 (elementBeyondTheEnd, 1);
    // 0x7ffffffc is a whole number of words, yet far beyond the 16 bytes that follow.
    appendInt32 (elementBeyondTheEnd, 0x7ffffffc);
    const auto tap = rawMessage ("/tap", ",i", { 1 });
    elementBeyondTheEnd.append (tap.getData(), tap.getSize());

    // The largest datagram there is, all of it 0xff.
    juce::MemoryBlock largest (65507);
    largest.fillWith (0xff);

    // Taken as a difference, since the shared input's count carries over from earlier tests in the
    // suite.
    const auto refusedBefore = input->getNumRefused();
    ASSERT_TRUE (sendRaw (juce::MemoryBlock (invalidUtf8Address, sizeof (invalidUtf8Address))));
    ASSERT_TRUE (sendRaw (negativeBlob));
    ASSERT_TRUE (sendRaw (elementBeyondTheEnd));
    ASSERT_TRUE (sendRaw (largest));

    // Datagrams are handled in order, so once this arrives all the above have been.
    ASSERT_TRUE (sendRaw (rawMessage ("/resync", ",i", { 1 })));
    ASSERT_TRUE (waitForMessages (listener, 1));

    EXPECT_EQ (listener.received, (std::vector<juce::String> { "/resync resync" }));
    // Each of the four datagrams is refused, and none of them delivers anything.
    EXPECT_EQ (input->getNumRefused() - refusedBefore, 4);
}

TEST_F (OscInputOnItsPort, AListenerAddedTwiceHearsEachMessageOnce)
{
    // SetUp already added this listener; adding it again must not double its deliveries.
    input->addListener (&listener);

    ASSERT_EQ (oscsend ({ "/tap", "i", "1" }), 0);
    ASSERT_EQ (oscsend ({ "/resync", "i", "1" }), 0);
    ASSERT_TRUE (waitForMessages (listener, 2));

    // An extra pump after both have arrived gives any duplicate time to show up.
    pump (50);
    EXPECT_EQ (listener.received, (std::vector<juce::String> { "/tap tap", "/resync resync" }));
}

TEST_F (OscInputOnItsPort, AFloodIsDroppedWhereItArrivesAndLaterMessagesStillCome)
{
    // The message loop does not run while the flood arrives, as when the
    // message thread is busy: no more than the bound may queue up for it.
    const auto tap = rawMessage ("/tap", ",i", { 1 });
    // Sent back to back, with the message loop not running.
    const auto sent = 3000;

    for (int i = 0; i < sent; ++i)
        ASSERT_TRUE (sendRaw (tap));

    // Until the receiver's thread has taken what the socket kept of it.
    for (int i = 0, last = -1; i < 100 && input->getNumDropped() != last; ++i)
    {
        // Stops when two reads 50 ms apart agree, or after 100 rounds, about 5 seconds.
        last = input->getNumDropped();
        juce::Thread::sleep (50);
    }

    // Only now does the message loop run and deliver what was kept.
    pump (200);
    EXPECT_GT (input->getNumDropped(), 0);
    // Some were dropped, and the ones delivered number at least one and no more than the bound.
    EXPECT_LE (listener.received.size(), (size_t) OscInput::maxPendingMessages);
    EXPECT_GT (listener.received.size(), 0u);

    // Nothing stays blocked: the next message arrives as usual.
    const auto before = listener.received.size();
    ASSERT_TRUE (sendRaw (rawMessage ("/resync", ",i", { 1 })));
    ASSERT_TRUE (waitForMessages (listener, before + 1));
    EXPECT_EQ (listener.received.back(), "/resync resync");
}

TEST_F (OscInputOnItsPort, FiveTapsHalfASecondApartSetTheTempoTo120)
{
    // Real datagrams, simulated time: tap n happens at 10 + 0.5 n seconds,
    // since the real arrival times jitter.
    ManualClock clock;
    // Starts at 100 BPM, so any change shows that the tapped tempo took over.
    BeatClock beatClock ({ 100.0, 0.0, 0.0 });
    TapTempo tapTempo (clock);
    // A new tempo is set at the current simulated time, and a reset puts the beat at that time.
    tapTempo.addTempoListener ([&] (double bpm) { beatClock.setTempo (bpm, clock.nowSeconds()); });
    tapTempo.addResetListener ([&] { beatClock.resyncToBeat (clock.nowSeconds()); });

    int taps = 0;
    std::vector<double> tempoAfterTap;
    listener.onTap = [&] {
        // Tap n is stamped 10 + 0.5 n seconds: 10, 10.5, 11, 11.5 and 12.
        clock.setSeconds (10.0 + 0.5 * taps++);
        tapTempo.tap();
        tempoAfterTap.push_back (beatClock.getTempo());
    };

    for (int i = 0; i < 5; ++i)
        ASSERT_EQ (oscsend ({ "/tap", "i", "1" }), 0);

    ASSERT_TRUE (waitForMessages (listener, 5));
    // The tempo changes only with the fifth tap: four half-second intervals give 60 / 0.5 = 120
    // BPM.
    EXPECT_EQ (tempoAfterTap, (std::vector<double> { 100.0, 100.0, 100.0, 100.0, 120.0 }));
    // 12.0 is the fifth tap's simulated time.
    EXPECT_DOUBLE_EQ (beatClock.read().referenceTime, 12.0) << "the beat is on the last tap";
}
