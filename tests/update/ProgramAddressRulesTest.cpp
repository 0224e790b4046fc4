// Runs in a test program that links the address rules exactly as the
// program has them (not the update tests' copy, which allows plain HTTP to
// loopback for their server).

#include "LoopbackHttpServer.h"

#include "PrivateNetwork.h"
#include "TempHome.h"
#include "UpdateServer.h"
#include "VersionChecker.h"
#include "WebRequest.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The same kinds of address as the update tests' address check, but here plain http is refused for
// the loopback names too.
TEST (ProgramAddressRules, PlainHttpIsRefusedForEveryHostIncludingThisMachine)
{
    // Confirms this test program links the strict rules, not the loopback-friendly ones.
    EXPECT_FALSE (UpdateServer::allowsPlainHttpToLoopback());

    struct Case
    {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        { "https://updates.example.com/ostra/", true },
        { "https://127.0.0.1:8443/", true },
        { "http://127.0.0.1:8080/", false },
        { "http://[::1]:8080/", false },
        { "http://localhost/", false },
        { "http://updates.example.com/", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateServer::isAllowedAddress (c.address), c.allowed) << c.address;
}

TEST (ProgramAddressRules, NoPlainHttpRequestLeavesTheProgram)
{
    // Skipped, with the reason given, where the test may not listen on loopback.
    if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
        GTEST_SKIP() << reason;

    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;
    LoopbackHttpServer server ("127.0.0.1");
    ASSERT_TRUE (server.start());
    server.serveText ("/7041/overview.xml", "<data><release version=\"9.0.0\" latest=\"true\"/></data>");
    server.serveText ("/cutemessages.php", "\"hello\"\r\n");
    // Points the program's update address at the plain http server, overwriting any value already
    // set.
    setenv ("OSTRA_UPDATE_URL", server.baseAddress().toRawUTF8(), 1);

    VersionChecker checker;
    // The checker fails without reaching the server.
    EXPECT_EQ (checker.check().state, VersionCheckResult::failed);

    WebRequest request;
    // The fetch callback may run on another thread, so the flag is atomic.
    std::atomic<bool> answered { false };
    request.fetch (UpdateServer::messageAddress(), [&] (bool, const juce::String&) { answered = true; });

    // Gives the fetch up to 30 s to report, whether it succeeded or not.
    const auto end = juce::Time::getMillisecondCounter() + 30000;

    while (! answered && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);

    EXPECT_TRUE (answered.load());
    // Neither the index nor the message request reached the server.
    EXPECT_TRUE (server.getRequests().empty());
    unsetenv ("OSTRA_UPDATE_URL");
}
