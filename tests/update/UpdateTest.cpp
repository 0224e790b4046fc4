#include "LoopbackHttpServer.h"

#include "ArchiveGuard.h"
#include "DownloadAndInstallThread.h"
#include "PrivateNetwork.h"
#include "Sha256.h"
#include "TempHome.h"
#include "UpdatePreferences.h"
#include "UpdateServer.h"
#include "Updater.h"
#include "Version.h"
#include "VersionChecker.h"
#include "MessageLoop.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    constexpr int deadlineMs = 30000;

    template <typename Condition>
    bool pumpUntil (Condition done, int timeoutMs = deadlineMs)
    {
        return runUntil (done, timeoutMs);
    }

    // Delivers what worker threads have already posted.
    void drainMessages()
    {
        pump (50);
    }

    juce::String sha256Of (const juce::MemoryBlock& data)
    {
        return Sha256::hexDigest (data.getData(), data.getSize());
    }

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // A release index whose newest release has a decoy for another system
    // before the one for this system.
    juce::String indexFor (const juce::String& version, const juce::String& address, const juce::String& sha256,
                           const juce::String& notes = "Faster beats.")
    {
        const auto other = Version::systemName() == "windows" ? "linux" : "windows";
        return "<data>"
               "<release version=\"1.0.0\"><body>old</body></release>"
               "<release version=\"" + version + "\" latest=\"true\">"
               "<body>" + notes + "</body>"
               "<file os=\"" + other + "\" sha256=\"" + juce::String::repeatedString ("0", 64) + "\">https://example.invalid/other.zip</file>"
               "<file os=\"" + Version::systemName() + "\" sha256=\"" + sha256 + "\">" + address + "</file>"
               "</release></data>";
    }

    //==========================================================================
    // Archives made as a release build would make them, plus hostile ones.
    struct Entry
    {
        juce::String name;
        juce::String content;
        juce::String linkTarget;   // not empty: a symbolic link
    };

    juce::MemoryBlock makeZip (const std::vector<Entry>& entries, const juce::File& scratch)
    {
        juce::ZipFile::Builder builder;
        int n = 0;

        for (const auto& e : entries)
        {
            if (e.linkTarget.isEmpty())
            {
                builder.addEntry (new juce::MemoryInputStream (bytesOf (e.content), true), 0, e.name, juce::Time::getCurrentTime());
                continue;
            }

            // The builder stores a link only when its target exists, so make it
            // exist from where the link lies (or rely on absolute ones like /etc).
            const auto linkFolder = scratch.getChildFile ("links/" + juce::String (n++) + "/d1/d2/d3");
            linkFolder.createDirectory();

            if (! e.linkTarget.startsWithChar ('/'))
            {
                auto step = linkFolder;

                for (const auto& part : juce::StringArray::fromTokens (e.linkTarget, "/", {}))
                {
                    step = step.getChildFile (part);

                    if (step.isAChildOf (scratch))
                        step.createDirectory();
                }
            }

            const auto link = linkFolder.getChildFile ("link");
            EXPECT_TRUE (juce::File::createSymbolicLink (link, e.linkTarget, true));
            builder.addFile (link, 0, e.name);
        }

        juce::MemoryOutputStream out;
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        return out.getMemoryBlock();
    }

    //==========================================================================
    struct DialogLog
    {
        struct Shown
        {
            juce::String kind, title, message;
            juce::StringArray buttons;
            Updater::Dialogs::Callback callback;
        };

        std::vector<Shown> shown;
        std::vector<std::pair<juce::String, double>> progress;
        int progressClosed = 0;

        int count (const juce::String& kind) const
        {
            return (int) std::count_if (shown.begin(), shown.end(), [&] (const Shown& s) { return s.kind == kind; });
        }
    };

    struct RecordingDialogs final : Updater::Dialogs
    {
        explicit RecordingDialogs (DialogLog& l) : log (l) {}

        void showDialog (const juce::String& title, const juce::String& message,
                         const juce::StringArray& buttons, Callback onResult) override
        {
            log.shown.push_back ({ "dialog", title, message, buttons, std::move (onResult) });
        }

        void showMessage (const juce::String& title, const juce::String& message) override
        {
            log.shown.push_back ({ "message", title, message, { "Ok" }, {} });
        }

        void showProgress (Callback onResult) override
        {
            log.shown.push_back ({ "progress", "Hang on...", "Progressing", { " Cancel" }, std::move (onResult) });
        }

        void updateProgress (const juce::String& text, double value) override
        {
            log.progress.emplace_back (text, value);
        }

        void closeProgress() override
        {
            ++log.progressClosed;
        }

        DialogLog& log;
    };

    //==========================================================================
    class UpdateTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // No update server unless a test names one.
            setenv ("OSTRA_UPDATE_URL", "", 1);
        }

        void TearDown() override
        {
            unsetenv ("OSTRA_UPDATE_URL");
        }

        juce::File downloads() const    { return home.folder().getChildFile ("Downloads"); }
        juce::File scratch() const      { return home.folder().getChildFile ("scratch"); }

        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
    };

    //==========================================================================
    // The HTTPS tests serve with certificates that with-test-ca.sh makes: one
    // that it adds to the trust store of its private mount namespace, and one
    // that nothing trusts. Both name 127.0.0.1 and localhost.
    LoopbackHttpServer::Tls tlsFromEnvironment (const char* certificateVariable, const char* keyVariable)
    {
        const auto* certificate = std::getenv (certificateVariable);
        const auto* key = std::getenv (keyVariable);

        if (certificate == nullptr || key == nullptr || *certificate == 0 || *key == 0)
            return {};

        return { juce::File (certificate), juce::File (key) };
    }

    LoopbackHttpServer::Tls trustedTls()    { return tlsFromEnvironment ("OSTRA_TEST_TLS_CERT", "OSTRA_TEST_TLS_KEY"); }
    LoopbackHttpServer::Tls untrustedTls()  { return tlsFromEnvironment ("OSTRA_TEST_UNTRUSTED_TLS_CERT", "OSTRA_TEST_UNTRUSTED_TLS_KEY"); }

    const char* const needsTestCa = "needs a certificate that the client trusts: run through tests/update/with-test-ca.sh "
                                    "(ctest runs it as UpdateHttpsTest)";

    void useAddress (const juce::String& base)
    {
        setenv ("OSTRA_UPDATE_URL", base.toRawUTF8(), 1);
    }

    // A port on 127.0.0.1 where nothing listens.
    int closedPort()
    {
        juce::StreamingSocket probe;
        EXPECT_TRUE (probe.createListener (0, "127.0.0.1"));
        return probe.getBoundPort();
    }

    // Every file and folder below 'folder', relative to it, except below 'skip'.
    juce::StringArray everythingUnder (const juce::File& folder, const juce::File& skip)
    {
        juce::StringArray found;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*",
                                                    juce::File::FollowSymlinks::no))
            if (f != skip && ! f.isAChildOf (skip))
                found.add (f.getRelativePathFrom (folder));

        found.sort (false);
        return found;
    }

    /** Runs the same network tests over plain HTTP and over HTTPS ("http" or
        "https"). The plain server the tests use as "another host" stays on
        plain HTTP either way. */
    class UpdateNetworkTest : public UpdateTest,
                              public ::testing::WithParamInterface<const char*>
    {
    protected:
        void SetUp() override
        {
            UpdateTest::SetUp();

            if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
                GTEST_SKIP() << reason;

            if (isHttps() && ! trustedTls().isEnabled())
                GTEST_SKIP() << needsTestCa;

            ASSERT_TRUE (server.start()) << "cannot listen on 127.0.0.1" << (isHttps() ? " or load " + trustedTls().certificate.getFullPathName() : juce::String());
            ASSERT_TRUE (server.baseAddress().startsWith (juce::String (GetParam()) + "://"));
        }

        static bool isHttps()   { return juce::String (GetParam()) == "https"; }

        void useServer (const LoopbackHttpServer& s)
        {
            useAddress (s.baseAddress());
        }

        // Listens once the test is known to run in a private namespace.
        LoopbackHttpServer server { "127.0.0.1", isHttps() ? trustedTls() : LoopbackHttpServer::Tls {} };
    };

    //==========================================================================
    struct DownloadRun
    {
        std::vector<std::pair<juce::String, double>> progress;
        std::vector<std::pair<bool, juce::String>> finished;
        std::vector<juce::File> opened;
        int quits = 0;
    };

    void prepare (DownloadAndInstallThread& thread, DownloadRun& run, const juce::File& target)
    {
        thread.setTargetFolder (target);
        thread.setProgressHandler ([&run] (const juce::String& text, double value) { run.progress.emplace_back (text, value); });
        thread.setFinishedHandler ([&run] (bool ok, const juce::String& text) { run.finished.emplace_back (ok, text); });
        thread.setInstallerOpener ([&run] (const juce::File& f) { run.opened.push_back (f); return true; });
        thread.setQuitAction ([&run] { ++run.quits; });
    }

    DownloadRun download (const juce::String& address, const juce::String& sha256, const juce::File& target)
    {
        DownloadRun run;
        DownloadAndInstallThread thread;
        prepare (thread, run, target);
        thread.setDownload (juce::URL (address), sha256);
        thread.start();
        EXPECT_TRUE (pumpUntil ([&] { return ! thread.isThreadRunning(); }));
        drainMessages();
        return run;
    }
}

//==============================================================================
TEST (UpdateVersion, NewerExactlyWhenTheFirstDifferingPartIsLarger)
{
    struct Case { const char* latest; const char* running; bool newer; };
    const Case cases[] = {
        { "1.1",     "1.1.0", false },   // a missing part counts as 0
        { "1.1.0",   "1.1.0", false },
        { "1.1.1",   "1.1.0", true },
        { "1.2.0",   "1.1.0", true },
        { "2.0.0",   "1.1.0", true },
        { "1.0.9",   "1.1.0", false },
        { "0.9.99",  "1.1.0", false },
        { "1.10.0",  "1.9.0", true },    // numbers, not text
        { "1.1.0.7", "1.1.0", false },   // parts after the third are ignored
        { "true",    "1.1.0", false },   // reads as 0.0.0
        { "",        "0.0.0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Version::isNewer (c.latest, c.running), c.newer) << c.latest << " vs " << c.running;

    EXPECT_STREQ (Version::running, "1.1.0");
    EXPECT_EQ (Version::buildId, 7041);
   #if JUCE_WINDOWS
    EXPECT_EQ (Version::installerFileName(), "Ostra.msi");
    EXPECT_EQ (Version::systemName(), "windows");
   #elif JUCE_MAC
    EXPECT_EQ (Version::installerFileName(), "Ostra.pkg");
    EXPECT_EQ (Version::systemName(), "macos");
   #else
    EXPECT_EQ (Version::installerFileName(), "Ostra.deb");
    EXPECT_EQ (Version::systemName(), "linux");
   #endif
}

TEST (UpdateIndex, StatesAndMessages)
{
    const auto sha = juce::String::repeatedString ("ab", 32);

    struct Case { juce::String text; int state; const char* message; };
    const Case cases[] = {
        { "", 2, "I couldn't get the latest update info..." },
        { "<html><body>502</body></html>", 2, "I couldn't get the latest update info..." },
        { "<data><release version=\"9.0.0\"/></data>", 2,
          "There doesn't seem to be any latest version available. Like, at all..." },
        // latest="true" first: the version reads "true", which is 0.0.0
        { "<data><release latest=\"true\" version=\"9.0.0\"><body>x</body></release></data>", 1,
          "You're running the latest version... " },
        { indexFor ("1.1", "https://example.invalid/a.zip", sha), 1, "You're running the latest version... " },
        { indexFor ("1.1.0", "https://example.invalid/a.zip", sha), 1, "You're running the latest version... " },
    };

    for (const auto& c : cases)
    {
        const auto r = VersionChecker::parseIndex (c.text);
        EXPECT_EQ (r.state, c.state) << c.text;
        EXPECT_EQ (r.message, c.message) << c.text;
    }

    const auto r = VersionChecker::parseIndex (indexFor ("1.2.0", "  https://example.invalid/ostra.zip\n", sha, "Line one\nLine two"));
    EXPECT_EQ (r.state, 0);
    EXPECT_EQ (r.latestVersion, "1.2.0");
    EXPECT_EQ (r.releaseNotes, "Line one\nLine two");
    EXPECT_EQ (r.downloadAddress.toString (true), "https://example.invalid/ostra.zip");   // this system's, not the decoy
    EXPECT_EQ (r.archiveSha256, sha);
}

TEST (UpdateServerAddress, HttpsEverywhereAndPlainHttpOnlyToThisMachine)
{
    struct Case { const char* address; bool allowed; };
    const Case cases[] = {
        { "https://updates.example.com/ostra/", true },
        { "HTTPS://updates.example.com/", true },
        { "http://127.0.0.1:8080/", true },
        { "http://[::1]:8080/x", true },
        { "http://localhost/", true },
        { "http://LocalHost:1/", true },
        { "", false },
        { "updates.example.com/", false },
        { "http://updates.example.com/", false },
        { "http://127.0.0.2/", false },
        { "http://localhost.example.com/", false },
        { "http://127.0.0.1@evil.example.com/", false },   // host is evil.example.com
        { "https://user@example.com/", false },
        { "file:///etc/passwd", false },
        { "ftp://127.0.0.1/", false },
        { "https:///nohost", false },
        { "http://127.0.0.1/a b", false },
        { "https://example.com/\r\nX-Injected: 1", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateServer::isAllowedAddress (c.address), c.allowed) << c.address;

    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x/y.zip?q=1", "/z.zip"), "https://a.example/z.zip");
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x/y.zip", "z.zip"), "https://a.example/x/z.zip");
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x/y.zip", "//b.example/z"), "https://b.example/z");
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x", "http://b.example/z"), "http://b.example/z");
}

TEST (UpdateServerAddress, EnvironmentOverridesTheBuildSettingEvenWhenEmpty)
{
    setenv ("OSTRA_UPDATE_URL", "https://updates.example.com/ostra/", 1);
    EXPECT_EQ (UpdateServer::indexAddress(), "https://updates.example.com/ostra/7041/overview.xml");
    EXPECT_EQ (UpdateServer::messageAddress(), "https://updates.example.com/ostra/cutemessages.php");

    setenv ("OSTRA_UPDATE_URL", "", 1);
    EXPECT_EQ (UpdateServer::baseAddress(), "");
    EXPECT_EQ (UpdateServer::indexAddress(), "");
    unsetenv ("OSTRA_UPDATE_URL");
}

TEST (UpdateSha256, KnownDigestsAcrossBlockBoundaries)
{
    const auto digest = [] (const std::string& s) { return Sha256::hexDigest (s.data(), s.size()); };

    EXPECT_EQ (digest (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (digest ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (digest ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    // 55 bytes leave room for the length in the last block, 56 don't.
    const std::pair<size_t, const char*> lengths[] = {
        { 55,  "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { 56,  "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { 63,  "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
        { 64,  "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { 119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb" },
        { 120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c" },
    };

    for (const auto& [n, expected] : lengths)
        EXPECT_EQ (digest (std::string (n, 'a')), expected) << n;

    EXPECT_EQ (digest (std::string (1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    EXPECT_TRUE (Sha256::isHexDigest (juce::String::repeatedString ("aF", 32)));
    EXPECT_FALSE (Sha256::isHexDigest (juce::String::repeatedString ("a", 63)));
    EXPECT_FALSE (Sha256::isHexDigest (juce::String::repeatedString ("g", 64)));
}

//==============================================================================
TEST_F (UpdateTest, SkipStoreLivesInDocumentsAndIsWrittenWithHeaderAndCrlf)
{
    const auto file = UpdatePreferences::defaultFile();
    EXPECT_EQ (file, home.folder().getChildFile ("Documents/Ostra/preferences/preferences.xml"));

    {
        UpdatePreferences store;
        EXPECT_EQ (store.getAppVersion(), "1.1.0");
        EXPECT_EQ (store.getSkippedVersion(), "");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.loadFileAsString(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<preferences>\r\n  <app version=\"1.1.0\"/>\r\n</preferences>\r\n");

        store.setSkippedVersion ("1.2.0");
    }

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<skip version=\"1.2.0\"/>\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CRLF";

    // An older program's store: the version is updated, the skip kept.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<preferences><app version=\"1.0.0\"/><skip version=\"1.3.0\"/></preferences>");
    {
        UpdatePreferences store;
        EXPECT_EQ (store.getSkippedVersion(), "1.3.0");
    }
    EXPECT_TRUE (file.loadFileAsString().contains ("<app version=\"1.1.0\"/>"));

    // Garbage starts empty.
    file.replaceWithText ("not xml at all <");
    UpdatePreferences store;
    EXPECT_EQ (store.getSkippedVersion(), "");
    EXPECT_TRUE (file.loadFileAsString().contains ("<app version=\"1.1.0\"/>"));
}

//==============================================================================
TEST_F (UpdateTest, WithoutAServerTheCheckFailsQuietlyOrSaysSo)
{
    VersionChecker checker;
    const auto r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_EQ (r.message, "I couldn't get the latest update info...");

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());

    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
    drainMessages();
    EXPECT_TRUE (log.shown.empty());

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! log.shown.empty(); }));
    ASSERT_EQ (log.shown.size(), 1u);
    EXPECT_EQ (log.shown[0].kind, "dialog");
    EXPECT_EQ (log.shown[0].title, "Something went wrong");
    EXPECT_EQ (log.shown[0].message, "I couldn't get the latest update info...");
    EXPECT_EQ (log.shown[0].buttons, juce::StringArray ("OK"));
}

TEST_P (UpdateNetworkTest, IndexFromTheBuildFolderOfTheServerDecidesTheState)
{
    useServer (server);
    const auto sha = juce::String::repeatedString ("1f", 32);
    server.serveText ("/7041/overview.xml", indexFor ("1.2.0", "https://example.invalid/ostra.zip", sha));

    VersionChecker checker;
    auto r = checker.check();
    EXPECT_EQ (r.state, 0) << r.message;
    EXPECT_EQ (r.latestVersion, "1.2.0");
    EXPECT_EQ (r.archiveSha256, sha);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/7041/overview.xml");

    // Each index as it arrives over the wire.
    const auto noIndex = "I couldn't get the latest update info...";
    const auto upToDate = "You're running the latest version... ";

    struct Case { const char* what; juce::String text; int status; int state; const char* message; };
    const Case cases[] = {
        { "newer",          indexFor ("1.1.1", "https://example.invalid/a.zip", sha), 200, 0, "" },
        { "equal",          indexFor ("1.1.0", "https://example.invalid/a.zip", sha), 200, 1, upToDate },
        { "1.1 is 1.1.0",   indexFor ("1.1", "https://example.invalid/a.zip", sha), 200, 1, upToDate },
        { "true first",     "<data><release latest=\"true\" version=\"9.0.0\"><body>x</body></release></data>", 200, 1, upToDate },
        { "no latest",      "<data><release version=\"9.0.0\"/></data>", 200, 2,
                            "There doesn't seem to be any latest version available. Like, at all..." },
        { "missing",        "gone", 404, 2, noIndex },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.serveText ("/7041/overview.xml", c.text, c.status);
        const auto result = checker.check();
        EXPECT_EQ (result.state, c.state);
        EXPECT_EQ (result.message, c.message);
    }

    // Nothing listening there.
    useAddress (juce::String (GetParam()) + "://127.0.0.1:" + juce::String (closedPort()) + "/");
    r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_EQ (r.message, noIndex);
}

TEST_P (UpdateNetworkTest, PlainHttpToAnotherHostIsNeverContacted)
{
    // 127.0.0.2 answers like any host would, but it is not this machine's
    // loopback name, so plain http to it counts as the open network.
    LoopbackHttpServer other ("127.0.0.2");
    ASSERT_TRUE (other.start());
    other.serveText ("/7041/overview.xml", indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    other.serveText ("/moved.xml", indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));

    VersionChecker checker;

    useServer (other);
    auto r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_EQ (r.message, "I couldn't get the latest update info...");

    // Nor through a redirect from an allowed address.
    useServer (server);
    server.redirect ("/7041/overview.xml", other.baseAddress() + "moved.xml");
    r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_TRUE (other.getRequests().empty());
    EXPECT_EQ (server.getRequests().size(), 1u);

    // A redirect that stays allowed is followed.
    server.redirect ("/7041/overview.xml", "/moved.xml");
    server.serveText ("/moved.xml", indexFor ("1.0.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    EXPECT_EQ (checker.check().state, 1);
}

//==============================================================================
TEST_P (UpdateNetworkTest, GoodArchiveUnpacksAndOpensTheInstaller)
{
    const auto zip = makeZip ({ { "Ostra.deb", "installer bytes", {} },
                                { "docs/readme.txt", "read me", {} },
                                { "Ostra.msi", "other system", {} },
                                { "Ostra.pkg", "other system", {} },
                                { "current", {}, "docs" } },   // a link that stays inside
                              scratch());

    const auto installer = downloads().getChildFile (Version::installerFileName());

    struct Case { const char* name; bool sendLength; };
    for (const auto& c : { Case { "with length", true }, Case { "without length", false } })
    {
        SCOPED_TRACE (c.name);
        downloads().deleteRecursively();
        LoopbackHttpServer::Response response;
        response.body = zip;
        response.sendLength = c.sendLength;
        server.serve ("/ostra-1.2.0.zip", response);

        const auto run = download (server.baseAddress() + "ostra-1.2.0.zip", sha256Of (zip), downloads());

        EXPECT_TRUE (run.finished.empty()) << (run.finished.empty() ? "" : run.finished[0].second);
        ASSERT_EQ (run.opened.size(), 1u);
        EXPECT_EQ (run.opened[0], installer);
        EXPECT_EQ (installer.loadFileAsString(), juce::String (Version::installerFileName() == "Ostra.deb" ? "installer bytes" : "other system"));
        EXPECT_EQ (downloads().getChildFile ("docs/readme.txt").loadFileAsString(), "read me");
        EXPECT_EQ (downloads().getChildFile ("current/readme.txt").loadFileAsString(), "read me");
        EXPECT_EQ (run.quits, 1);

        ASSERT_FALSE (run.progress.empty());
        EXPECT_EQ (run.progress.front().first, "Downloading");
        const auto unzipping = std::find_if (run.progress.begin(), run.progress.end(), [] (auto& p) { return p.first == "Unzipping"; });
        ASSERT_NE (unzipping, run.progress.end());

        if (c.sendLength)
        {
            EXPECT_DOUBLE_EQ ((unzipping - 1)->second, 1.0);
        }

        EXPECT_EQ (std::count_if (run.progress.begin(), run.progress.end(), [] (auto& p) { return p.first == "Restarting"; }), 2);
        EXPECT_EQ (run.progress.back(), std::make_pair (juce::String ("Restarting"), 1.0));
    }

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].headers["Accept"], "application/octet-stream");
}

TEST_P (UpdateNetworkTest, DigestMissingOrWrongUnpacksNothing)
{
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());
    server.serveData ("/a.zip", zip);

    // A file the user already has there stays as it is.
    downloads().createDirectory();
    downloads().getChildFile ("Ostra.deb").replaceWithText ("the user's own");

    auto sha = sha256Of (zip);
    auto wrong = sha.substring (0, 63) + (sha.getLastCharacter() == '0' ? "1" : "0");

    struct Case { juce::String sha; const char* says; bool fetched; };
    const Case cases[] = {
        { {},                   "no SHA-256 checksum", false },
        { "not-a-digest",       "no SHA-256 checksum", false },
        { wrong,                "doesn't match the checksum", true },
        { sha256Of (bytesOf ("something else")), "doesn't match the checksum", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sha);
        const auto before = server.getRequests().size();
        const auto run = download (server.baseAddress() + "a.zip", c.sha, downloads());

        EXPECT_EQ (run.finished.size(), 1u);

        if (run.finished.size() != 1u)
            continue;
        EXPECT_FALSE (run.finished[0].first);
        EXPECT_TRUE (run.finished[0].second.contains (c.says)) << run.finished[0].second;
        EXPECT_EQ (server.getRequests().size() - before, c.fetched ? 1u : 0u);
        EXPECT_TRUE (run.opened.empty());
        EXPECT_EQ (run.quits, 0);
        EXPECT_EQ (downloads().getChildFile ("Ostra.deb").loadFileAsString(), "the user's own");
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    // The same archive with its digest goes through (upper-case hex is fine too).
    const auto run = download (server.baseAddress() + "a.zip", sha.toUpperCase(), downloads());
    EXPECT_TRUE (run.finished.empty());
    EXPECT_EQ (downloads().getChildFile ("Ostra.deb").loadFileAsString(), "installer");
}

TEST_P (UpdateNetworkTest, ArchivesThatReachOutsideAreRefusedWhole)
{
    struct Case { const char* what; std::vector<Entry> entries; };
    const Case cases[] = {
        { "dot-dot",           { { "Ostra.deb", "x", {} }, { "../evil", "owned", {} } } },
        { "nested dot-dot",    { { "Ostra.deb", "x", {} }, { "docs/../../evil", "owned", {} } } },
        { "absolute",          { { "Ostra.deb", "x", {} }, { home.folder().getChildFile ("evil").getFullPathName(), "owned", {} } } },
        { "backslash root",    { { "Ostra.deb", "x", {} }, { "\\evil", "owned", {} } } },
        { "drive",             { { "Ostra.deb", "x", {} }, { "C:evil", "owned", {} } } },
        { "link out",          { { "Ostra.deb", "x", {} }, { "escape", {}, "../outside" } } },
        { "absolute link",     { { "Ostra.deb", "x", {} }, { "etc", {}, "/etc" } } },
        { "write through link", { { "inside", {}, "a" }, { "inside/file", "x", {} }, { "Ostra.deb", "x", {} } } },
        // Lexically inside, but "here/.." is the folder's parent once "here" is a link.
        { "link through link", { { "Ostra.deb", "x", {} }, { "here", {}, "." }, { "sneaky", {}, "here/../outside" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        downloads().deleteRecursively();
        scratch().deleteRecursively();
        const auto zip = makeZip (c.entries, scratch());
        ASSERT_EQ (juce::ZipFile (new juce::MemoryInputStream (zip, true), true).getNumEntries(), (int) c.entries.size());
        server.serveData ("/bad.zip", zip);
        const auto before = everythingUnder (home.folder(), scratch());

        const auto run = download (server.baseAddress() + "bad.zip", sha256Of (zip), downloads());

        EXPECT_EQ (run.finished.size(), 1u);

        if (run.finished.size() != 1u)
            continue;
        EXPECT_TRUE (run.finished[0].second.startsWith ("The downloaded file would put files outside")) << run.finished[0].second;
        EXPECT_FALSE (downloads().exists()) << "nothing unpacked, not even the good entries";
        EXPECT_FALSE (home.folder().getChildFile ("evil").exists());
        EXPECT_EQ (everythingUnder (home.folder(), scratch()), before);
        EXPECT_TRUE (run.opened.empty());
        EXPECT_EQ (run.quits, 0);
    }
}

TEST_P (UpdateNetworkTest, DownloadFailuresSayWhatWentWrong)
{
    const auto good = makeZip ({ { "readme.txt", "no installer here", {} } }, scratch());
    const auto notZip = bytesOf ("this is no zip file");
    const auto empty = makeZip ({}, scratch());
    server.serveData ("/noinstaller.zip", good);
    server.serveData ("/notzip.zip", notZip);
    server.serveData ("/empty.zip", empty);
    server.serveText ("/missing.zip", "nope", 404);

    LoopbackHttpServer other ("127.0.0.2");
    ASSERT_TRUE (other.start());
    other.serveData ("/noinstaller.zip", good);
    server.redirect ("/redirected.zip", other.baseAddress() + "noinstaller.zip");

    struct Case { juce::String address; juce::String sha; const char* message; };
    const Case cases[] = {
        { server.baseAddress() + "missing.zip", sha256Of (good), "The download failed. Are you still connected to the Internet?" },
        { server.baseAddress() + "notzip.zip", sha256Of (notZip), "The downloaded file was not a valid Ostra file." },
        { server.baseAddress() + "empty.zip", sha256Of (empty), "The downloaded file was not a valid Ostra file." },
        { server.baseAddress() + "noinstaller.zip", sha256Of (good), "Couldn't restart the application" },
        { other.baseAddress() + "noinstaller.zip", sha256Of (good), "The download address is not a secure (https) address, so nothing was downloaded." },
        { server.baseAddress() + "redirected.zip", sha256Of (good), "The download was redirected to an address that is not secure (https), so nothing was downloaded." },
        { "file://" + scratch().getFullPathName() + "/x.zip", sha256Of (good), "The download address is not a secure (https) address, so nothing was downloaded." },
        { {}, sha256Of (good), "There is no download of this version for your system." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto run = download (c.address, c.sha, downloads());
        EXPECT_EQ (run.finished.size(), 1u);

        if (run.finished.size() != 1u)
            continue;
        EXPECT_FALSE (run.finished[0].first);
        EXPECT_EQ (run.finished[0].second, c.message);
        EXPECT_TRUE (run.opened.empty());
        EXPECT_EQ (run.quits, 0);
    }

    EXPECT_TRUE (other.getRequests().empty());
}

//==============================================================================
TEST_P (UpdateNetworkTest, SkipSilencesOnlyTheStartUpCheck)
{
    useServer (server);
    server.serveText ("/7041/overview.xml", indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64), "Notes"));

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());

    const auto checkAndWait = [&] (bool silent)
    {
        const auto before = log.shown.size();
        updater.checkForUpdates (silent);
        EXPECT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
        drainMessages();
        return log.shown.size() - before;
    };

    ASSERT_EQ (checkAndWait (true), 1u);
    const auto offer = log.shown.back();
    EXPECT_EQ (offer.title, "Update available!");
    EXPECT_EQ (offer.message, "Notes\nWould you like to download and install version 1.2.0?");
    EXPECT_EQ (offer.buttons, juce::StringArray ({ "OK", "Cancel", "Skip" }));

    offer.callback (1);   // Cancel: nothing remembered
    EXPECT_EQ (updater.getPreferences().getSkippedVersion(), "");

    offer.callback (2);   // Skip
    EXPECT_EQ (updater.getPreferences().getSkippedVersion(), "1.2.0");
    EXPECT_TRUE (UpdatePreferences::defaultFile().loadFileAsString().contains ("<skip version=\"1.2.0\"/>"));

    EXPECT_EQ (checkAndWait (true), 0u);
    ASSERT_EQ (checkAndWait (false), 1u);
    EXPECT_EQ (log.shown.back().title, "Update available!");

    // A later release is offered again at start-up.
    server.serveText ("/7041/overview.xml", indexFor ("1.3.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    EXPECT_EQ (checkAndWait (true), 1u);
}

TEST_P (UpdateNetworkTest, UpToDateShowsTheServersMessageOnlyWhenAsked)
{
    useServer (server);
    server.serveText ("/7041/overview.xml", indexFor ("1.1.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    server.serveText ("/cutemessages.php", "\"Have a great show!\"\r\n");

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());

    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
    drainMessages();
    EXPECT_TRUE (log.shown.empty());

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! log.shown.empty(); }));
    EXPECT_EQ (log.shown[0].kind, "message");
    EXPECT_EQ (log.shown[0].title, "All good!");
    EXPECT_EQ (log.shown[0].message, "You're running the latest version... Have a great show!");

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[2].method, "POST");
    EXPECT_EQ (requests[2].path, "/cutemessages.php");

    // Without an answer the plain sentence is shown, not a mangled error text.
    server.serveText ("/cutemessages.php", "down", 500);
    log.shown.clear();
    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! log.shown.empty(); }));
    EXPECT_EQ (log.shown[0].message, "You're running the latest version... ");
}

TEST_P (UpdateNetworkTest, OkDownloadsWithProgressAndReportsFailure)
{
    useServer (server);
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());
    const auto wrong = sha256Of (bytesOf ("not the archive"));
    server.serveText ("/7041/overview.xml", indexFor ("1.2.0", server.baseAddress() + "a.zip", wrong));
    server.serveData ("/a.zip", zip);

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.getDownloadThread().setInstallerOpener ([] (const juce::File&) { ADD_FAILURE() << "installer opened"; return false; });

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    ASSERT_EQ (log.shown.back().title, "Update available!");
    log.shown.back().callback (0);   // OK

    ASSERT_EQ (log.count ("progress"), 1);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 2; }));
    EXPECT_EQ (log.progressClosed, 1);
    EXPECT_EQ (log.shown.back().title, "Something went wrong...");
    EXPECT_TRUE (log.shown.back().message.contains ("doesn't match the checksum"));
    EXPECT_EQ (log.shown.back().buttons, juce::StringArray ("OK"));
    ASSERT_FALSE (log.progress.empty());
    EXPECT_EQ (log.progress.back().first, "Downloading");
    EXPECT_FALSE (downloads().exists());
}

TEST_P (UpdateNetworkTest, CancelStopsTheDownloadAndSaysSo)
{
    useServer (server);
    juce::MemoryBlock big (256 * 1024);
    LoopbackHttpServer::Response stalled;
    stalled.body = big;
    stalled.stallAfterBytes = 32 * 1024;
    server.serve ("/big.zip", stalled);
    server.serveText ("/7041/overview.xml", indexFor ("1.2.0", server.baseAddress() + "big.zip", sha256Of (big)));

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    ASSERT_EQ (log.shown.back().title, "Update available!");
    log.shown.back().callback (0);

    ASSERT_TRUE (pumpUntil ([&] { return ! log.progress.empty(); }));
    EXPECT_EQ (log.progress.back().first, "Downloading");
    EXPECT_LT (log.progress.back().second, 1.0);

    const auto progress = std::find_if (log.shown.begin(), log.shown.end(), [] (auto& s) { return s.kind == "progress"; });
    ASSERT_NE (progress, log.shown.end());
    progress->callback (0);   // " Cancel"

    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 2; }));
    EXPECT_EQ (log.shown.back().title, "Something went wrong...");
    EXPECT_EQ (log.shown.back().message, "You cancelled the update...");
    EXPECT_EQ (log.progressClosed, 1);

    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getDownloadThread().isThreadRunning(); }));
    drainMessages();
    EXPECT_EQ (log.count ("dialog"), 2);
    EXPECT_FALSE (downloads().exists());
}

INSTANTIATE_TEST_SUITE_P (Loopback, UpdateNetworkTest, ::testing::Values ("http", "https"),
                          [] (const auto& test) { return std::string (test.param); });

//==============================================================================
/** The HTTPS tests above pass only because the client trusts the test's
    certificate; this shows that the trust is what lets them through. */
class UpdateHttpsTrustTest : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();

        if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
            GTEST_SKIP() << reason;

        if (! trustedTls().isEnabled() || ! untrustedTls().isEnabled())
            GTEST_SKIP() << needsTestCa;
    }
};

TEST_F (UpdateHttpsTrustTest, CertificatesNotTrustedOrNotForTheHostAreRefused)
{
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());

    const auto serveRelease = [&] (LoopbackHttpServer& s)
    {
        s.serveText ("/7041/overview.xml", indexFor ("1.2.0", s.baseAddress() + "a.zip", sha256Of (zip)));
        s.serveData ("/a.zip", zip);
    };

    // The same content from a server the client trusts goes through.
    LoopbackHttpServer trusted ("127.0.0.1", trustedTls());
    ASSERT_TRUE (trusted.start());
    ASSERT_TRUE (trusted.baseAddress().startsWith ("https://"));
    serveRelease (trusted);

    VersionChecker checker;
    useAddress (trusted.baseAddress());
    EXPECT_EQ (checker.check().state, 0);
    const auto run = download (trusted.baseAddress() + "a.zip", sha256Of (zip), downloads());
    EXPECT_TRUE (run.finished.empty());
    EXPECT_EQ (run.opened.size(), 1u);
    ASSERT_EQ (trusted.getRequests().size(), 2u);
    downloads().deleteRecursively();

    struct Case { const char* what; juce::String address; LoopbackHttpServer::Tls tls; };
    const Case cases[] = {
        { "a certificate nobody trusts", "127.0.0.1", untrustedTls() },
        { "a trusted certificate for another host", "127.0.0.2", trustedTls() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoopbackHttpServer server (c.address, c.tls);
        ASSERT_TRUE (server.start());
        serveRelease (server);

        useAddress (server.baseAddress());
        const auto r = checker.check();
        EXPECT_EQ (r.state, 2);
        EXPECT_EQ (r.message, "I couldn't get the latest update info...");

        const auto refused = download (server.baseAddress() + "a.zip", sha256Of (zip), downloads());
        ASSERT_EQ (refused.finished.size(), 1u);
        EXPECT_EQ (refused.finished[0].second, "The download failed. Are you still connected to the Internet?");
        EXPECT_TRUE (refused.opened.empty());
        EXPECT_FALSE (downloads().exists());

        // The client hung up during the handshake, or right after it once it
        // had checked the name: no request was ever sent.
        EXPECT_TRUE (server.getRequests().empty());
    }
}
