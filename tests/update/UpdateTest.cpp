/*
 * Tests the updater end to end: version comparison, index parsing, address rules, SHA-256, release
 * signatures, dialog text limits, archive unpacking, the preferences store, the desktop opener and
 * the download-and-install thread, mostly against LoopbackHttpServer instances on loopback.
 * Helpers build release indexes, zip archives (including ones with links, climbing names or forged
 * link attributes) and Ed25519 signatures, while RecordingDialogs and RecordingOpener capture what
 * the updater would show and open. UpdateNetworkTest runs each network test twice, over plain HTTP
 * and over HTTPS with a certificate the client trusts, and skips unless PrivateNetwork allows
 * listening. Tests wait by running the message loop until a condition holds, so callbacks posted
 * to the message thread arrive.
 */
#include "LoopbackHttpServer.h"

#include "ArchiveGuard.h"
#include "DesktopOpener.h"
#include "DialogText.h"
#include "DownloadAndInstallThread.h"
#include "PrivateNetwork.h"
#include "ReleaseSignature.h"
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

#include <openssl/evp.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

namespace
{
    // One limit, 30 s, for every wait on a worker thread in this file.
    constexpr int deadlineMs = 30000;

    template <typename Condition>
    bool pumpUntil (Condition done, int timeoutMs = deadlineMs)
    {
        // Runs the message loop while waiting, so callbacks the updater posts to the message
        // thread are delivered.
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
        // The string's UTF-8 bytes without a terminating zero, so a digest or signature of them
        // matches what the server sends.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // A release index whose newest release has a decoy for another system
    // before the one for this system.
    juce::String indexFor (const juce::String& version, const juce::String& address, const juce::String& sha256,
                           const juce::String& notes = "Faster beats.")
    {
        // The decoy names the other platform, a 64-zero digest and a dummy address, and comes
        // first, so a parser that took the first file entry would get the wrong address; the older
        // 1.0.0 release without latest="true" checks that only the marked release counts.
        const auto other = Version::systemName() == "windows" ? "linux" : "windows";
        return "<data>"
               "<release version=\"1.0.0\"><body>old</body></release>"
               "<release version=\""
               + version + "\" latest=\"true\">"
                           "<body>"
               + notes + "</body>"
                         "<file os=\""
               + other + "\" sha256=\"" + juce::String::repeatedString ("0", 64) + "\">https://example.invalid/other.zip</file>"
                                                                                   "<file os=\""
               + Version::systemName() + "\" sha256=\"" + sha256 + "\">" + address + "</file>"
                                                                                     "</release></data>";
    }

    //==========================================================================
    // Archives made as a release build would make them, plus hostile ones.
    struct Entry
    {
        juce::String name;
        juce::String content;
        juce::String linkTarget; // not empty: a symbolic link
    };

    // Plain entries are stored uncompressed; link entries are made as real symbolic links under
    // scratch and added from disk, each in its own numbered folder so links of the same name do
    // not clash.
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
            // Three levels deep, so a relative target with up to three ".." still resolves below
            // the numbered folder: "../outside" from d3 names d1/d2/outside, which is then created
            // as a folder.
            linkFolder.createDirectory();

            if (! e.linkTarget.startsWithChar ('/'))
            {
                auto step = linkFolder;

                for (const auto& part : juce::StringArray::fromTokens (e.linkTarget, "/", {}))
                {
                    step = step.getChildFile (part);

                    // Only parts that land inside scratch are created; a target that climbs
                    // further stays missing.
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

    // Marks the named entries as symbolic links the way Unix zip tools do
    // (file type in the upper half of the central directory's external
    // attributes), whatever their content; the builder only stores links
    // whose target exists and fits in a path.
    juce::MemoryBlock markAsLinks (juce::MemoryBlock zip, const juce::StringArray& names)
    {
        // Edits the zip it was given by value, leaving the entry data and checksums untouched.
        auto* bytes = static_cast<unsigned char*> (zip.getData());
        const auto size = zip.getSize();

        // Looks for each central directory header by its signature; 46 bytes is the fixed part of
        // such a header, so a match needs that many bytes left.
        for (size_t i = 0; i + 46 <= size; ++i)
        {
            if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 1 || bytes[i + 3] != 2)
                continue;

            // The little-endian name length at offset 28; the name follows the fixed 46 bytes.
            const auto nameLength = (size_t) (bytes[i + 28] | (bytes[i + 29] << 8));

            if (i + 46 + nameLength > size)
                break;

            if (! names.contains (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + i + 46), (int) nameLength)))
                continue;

            bytes[i + 5] = 3; // made on Unix
            // The Unix mode goes in the upper 16 bits of the external attributes, written
            // little-endian into the four bytes at offsets 38 to 41.
            const juce::uint32 attributes = 0120777u << 16;

            for (size_t b = 0; b < 4; ++b)
                bytes[i + 38 + b] = (unsigned char) (attributes >> (8 * b));
        }

        return zip;
    }

    juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
    {
        // The same seed gives the same bytes, so archives are reproducible; random data barely
        // compresses, so an archive of it is about as large as its content.
        juce::MemoryBlock block (size);
        juce::Random random (seed);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    // Compression 0 stores entries as they are, which the size tests use to control an archive's
    // size; the default 9 compresses.
    juce::MemoryBlock makeZipOfBlocks (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries, int compression = 9)
    {
        juce::ZipFile::Builder builder;

        for (const auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), compression, name, juce::Time::getCurrentTime());

        juce::MemoryOutputStream out;
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        return out.getMemoryBlock();
    }

    //==========================================================================
    /** An Ed25519 key pair made for one test, standing in for the release
        key: it signs indexes as tools/sign-index would. */
    class ReleaseKey
    {
    public:
        // A new key on every construction, so two ReleaseKey objects never share one; failures are
        // reported but the test goes on.
        ReleaseKey()
        {
            EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id (EVP_PKEY_ED25519, nullptr);
            EXPECT_NE (context, nullptr);
            EXPECT_EQ (EVP_PKEY_keygen_init (context), 1);
            EXPECT_EQ (EVP_PKEY_keygen (context, &key), 1);
            EVP_PKEY_CTX_free (context);
        }

        ~ReleaseKey() { EVP_PKEY_free (key); }

        juce::String publicHex() const
        {
            // An Ed25519 public key is 32 bytes, so this gives 64 hex digits.
            unsigned char raw[32] = {};
            size_t length = sizeof (raw);
            EXPECT_EQ (EVP_PKEY_get_raw_public_key (key, raw, &length), 1);
            // A group size of 0 puts no separators between the bytes.
            return juce::String::toHexString (raw, (int) length, 0);
        }

        juce::MemoryBlock sign (const juce::MemoryBlock& message) const
        {
            // Ed25519 signatures are 64 bytes; the block is set back to the length OpenSSL
            // reports.
            juce::MemoryBlock signature (64);
            size_t length = signature.getSize();
            EVP_MD_CTX* context = EVP_MD_CTX_new();
            // Ed25519 takes no digest and signs the whole message in one EVP_DigestSign call,
            // hence the null digest and no update calls.
            EXPECT_EQ (EVP_DigestSignInit (context, nullptr, nullptr, nullptr, key), 1);
            EXPECT_EQ (EVP_DigestSign (context, static_cast<unsigned char*> (signature.getData()), &length,
                                       static_cast<const unsigned char*> (message.getData()), message.getSize()),
                       1);
            EVP_MD_CTX_free (context);
            signature.setSize (length);
            return signature;
        }

    private:
        EVP_PKEY* key = nullptr;
    };

    //==========================================================================
    /** Sees what the updater would hand to the desktop's opener. */
    struct RecordingOpener final : InstallerOpener
    {
        // Records each installer handed to it and returns answer, which a test can set to a
        // failure.
        juce::Result open (const juce::File& installer) override
        {
            opened.push_back (installer);
            return answer;
        }

        std::vector<juce::File> opened;
        juce::Result answer = juce::Result::ok();
    };

    //==========================================================================
    struct DialogLog
    {
        struct Shown
        {
            juce::String kind, title, message;
            juce::StringArray buttons;
            // Kept so a test can press a button later by calling it with the button's index in
            // buttons.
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
            // A message has a single OK button and no callback.
            log.shown.push_back ({ "message", title, message, { "Ok" }, {} });
        }

        void showProgress (Callback onResult) override
        {
            // The progress dialog is logged with fixed texts; its callback stands for its only
            // button, cancel.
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
        // An empty value overrides the build's own address and leaves the update addresses empty,
        // as UpdateServerAddress shows below.
        void SetUp() override
        {
            // No update server unless a test names one.
            setenv ("OSTRA_UPDATE_URL", "", 1);
        }

        void TearDown() override
        {
            // Later tests see the variable unset again.
            unsetenv ("OSTRA_UPDATE_URL");
        }

        // Below the temporary home, and not created until a test needs it.
        juce::File downloads() const { return home.folder().getChildFile ("Downloads"); }
        juce::File scratch() const { return home.folder().getChildFile ("scratch"); }

        // Constructed before the temporary home and destroyed after it, so the message manager
        // exists for everything the test builds.
        juce::ScopedJuceInitialiser_GUI gui;
        TempHome home;
    };

    //==========================================================================
    // The HTTPS tests serve with certificates that with-test-ca.sh makes: one
    // that it adds to the trust store of its private mount namespace, and one
    // that nothing trusts. Both name 127.0.0.1 and localhost.
    LoopbackHttpServer::Tls tlsFromEnvironment (const char* certificateVariable, const char* keyVariable)
    {
        // Unset or empty variables give an empty Tls, which means plain HTTP.
        const auto* certificate = std::getenv (certificateVariable);
        const auto* key = std::getenv (keyVariable);

        if (certificate == nullptr || key == nullptr || *certificate == 0 || *key == 0)
            return {};

        return { juce::File (certificate), juce::File (key) };
    }

    LoopbackHttpServer::Tls trustedTls() { return tlsFromEnvironment ("OSTRA_TEST_TLS_CERT", "OSTRA_TEST_TLS_KEY"); }
    LoopbackHttpServer::Tls untrustedTls() { return tlsFromEnvironment ("OSTRA_TEST_UNTRUSTED_TLS_CERT", "OSTRA_TEST_UNTRUSTED_TLS_KEY"); }

    const char* const needsTestCa = "needs a certificate that the client trusts: run through tests/update/with-test-ca.sh "
                                    "(ctest runs it as UpdateHttpsTest)";

    void useAddress (const juce::String& base)
    {
        setenv ("OSTRA_UPDATE_URL", base.toRawUTF8(), 1);
    }

    // A port on 127.0.0.1 where nothing listens.
    int closedPort()
    {
        // The probe closes when it goes out of scope, freeing the port it was given, so connecting
        // there is refused.
        juce::StreamingSocket probe;
        EXPECT_TRUE (probe.createListener (0, "127.0.0.1"));
        return probe.getBoundPort();
    }

    // Every file and folder below 'folder', relative to it, except below 'skip'.
    juce::StringArray everythingUnder (const juce::File& folder, const juce::File& skip)
    {
        juce::StringArray found;

        // Links are listed as themselves and not followed, so one pointing out of the folder shows
        // up without its target; hidden files are left out, and the sorted list can be compared
        // between two snapshots.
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
        // Skipping in SetUp skips the test body too; the server is started only after both skip
        // checks, since its initialiser only builds it.
        void SetUp() override
        {
            UpdateTest::SetUp();

            if (const auto reason = PrivateNetwork::reasonToSkip(); ! reason.empty())
                GTEST_SKIP() << reason;

            if (isHttps() && ! trustedTls().isEnabled())
                GTEST_SKIP() << needsTestCa;

            // Fails when the port can't be bound or, with TLS, the certificate and key can't be
            // loaded.
            ASSERT_TRUE (server.start()) << "cannot listen on 127.0.0.1" << (isHttps() ? " or load " + trustedTls().certificate.getFullPathName() : juce::String());
            // baseAddress picks its scheme from whether TLS is on, so this ties the server to the
            // test's parameter.
            ASSERT_TRUE (server.baseAddress().startsWith (juce::String (GetParam()) + "://"));
        }

        // GetParam is static in GoogleTest, which lets the server member's initialiser call this
        // before SetUp.
        static bool isHttps() { return juce::String (GetParam()) == "https"; }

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
        // Stays empty on success: a finished update runs the quit action instead, as the
        // good-archive test expects.
        std::vector<std::pair<bool, juce::String>> finished;
        std::vector<juce::File> opened;
        int quits = 0;
        // A shared pointer, so the thread and the run both hold it; download copies its record
        // into opened before returning.
        std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    };

    void prepare (DownloadAndInstallThread& thread, DownloadRun& run, const juce::File& target)
    {
        thread.setTargetFolder (target);
        // The handlers hold run by reference, so run must outlive the thread.
        thread.setProgressHandler ([&run] (const juce::String& text, double value) { run.progress.emplace_back (text, value); });
        thread.setFinishedHandler ([&run] (bool ok, const juce::String& text) { run.finished.emplace_back (ok, text); });
        thread.setInstallerOpener (run.opener);
        thread.setQuitAction ([&run] { ++run.quits; });
    }

    using Configure = std::function<void (DownloadAndInstallThread&, DownloadRun&)>;

    DownloadRun download (const juce::String& address, const juce::String& sha256, const juce::File& target,
                          const Configure& configure = {})
    {
        DownloadRun run;
        // Built, run and stopped inside this call, so each download uses a new thread.
        DownloadAndInstallThread thread;
        prepare (thread, run, target);

        if (configure)
            configure (thread, run);

        thread.setDownload (juce::URL (address), sha256);
        thread.start();
        // Waits until the thread has ended on its own, then delivers what it posted before copying
        // the results.
        EXPECT_TRUE (pumpUntil ([&] { return ! thread.isThreadRunning(); }));
        drainMessages();
        run.opened = run.opener->opened;
        return run;
    }

    // The folders each update made in Downloads (whatever their random suffix).
    juce::Array<juce::File> updateFolders (const juce::File& downloads)
    {
        // Not recursive, and only names with the download thread's folder prefix, so the user's
        // own files in Downloads are not matched.
        return downloads.findChildFiles (juce::File::findFilesAndDirectories, false,
                                         juce::String (DownloadAndInstallThread::folderPrefix) + "*");
    }

    void serveSignedIndex (LoopbackHttpServer& server, const ReleaseKey& key, const juce::String& text, int status = 200)
    {
        server.serveText ("/7041/overview.xml", text, status);
        // The signature covers the exact bytes served as the index, so any change to the text
        // needs a new call.
        server.serveData ("/7041/overview.xml.sig", key.sign (bytesOf (text)));
    }
}

//==============================================================================
TEST (UpdateVersion, NewerExactlyWhenTheFirstDifferingPartIsLarger)
{
    struct Case
    {
        const char* latest;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        { "1.1", "1.1.0", false }, // a missing part counts as 0
        { "1.1.0", "1.1.0", false },
        { "1.1.1", "1.1.0", true },
        { "1.2.0", "1.1.0", true },
        { "2.0.0", "1.1.0", true },
        { "1.0.9", "1.1.0", false },
        { "0.9.99", "1.1.0", false },
        { "1.10.0", "1.9.0", true },   // numbers, not text
        { "1.1.0.7", "1.1.0", false }, // parts after the third are ignored
        { "true", "1.1.0", false },    // reads as 0.0.0
        { "", "0.0.0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Version::isNewer (c.latest, c.running), c.newer) << c.latest << " vs " << c.running;

    EXPECT_STREQ (Version::running, "1.1.0");
    // The same number names the index folder on the server, as in the addresses checked below.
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
    // 64 hex digits, the shape of a SHA-256 digest.
    const auto sha = juce::String::repeatedString ("ab", 32);

    struct Case
    {
        juce::String text;
        int state;
        const char* message;
    };
    // State 0 means a newer release, 1 up to date and 2 no usable index; the up-to-date sentence
    // keeps a trailing space for the server's greeting.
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

    // The address is trimmed of the spaces and newline around it.
    const auto r = VersionChecker::parseIndex (indexFor ("1.2.0", "  https://example.invalid/ostra.zip\n", sha, "Line one\nLine two"));
    EXPECT_EQ (r.state, 0);
    EXPECT_EQ (r.latestVersion, "1.2.0");
    EXPECT_EQ (r.releaseNotes, "Line one\nLine two");
    EXPECT_EQ (r.downloadAddress.toString (true), "https://example.invalid/ostra.zip"); // this system's, not the decoy
    EXPECT_EQ (r.archiveSha256, sha);
}

TEST (UpdateServerAddress, HttpsEverywhereAndPlainHttpOnlyToThisMachine)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };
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
        { "http://127.0.0.1@evil.example.com/", false }, // host is evil.example.com
        { "https://user@example.com/", false },
        { "file:///etc/passwd", false },
        { "ftp://127.0.0.1/", false },
        { "https:///nohost", false },
        { "http://127.0.0.1/a b", false },
        { "https://example.com/\r\nX-Injected: 1", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateServer::isAllowedAddress (c.address), c.allowed) << c.address;

    // An absolute path replaces the path and drops the query, a bare name replaces the last
    // segment, "//host" keeps the scheme, and a full address stands as it is.
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x/y.zip?q=1", "/z.zip"), "https://a.example/z.zip");
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x/y.zip", "z.zip"), "https://a.example/x/z.zip");
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x/y.zip", "//b.example/z"), "https://b.example/z");
    EXPECT_EQ (UpdateServer::resolveLocation ("https://a.example/x", "http://b.example/z"), "http://b.example/z");

    // Where a POST may be redirected to: the same scheme, host and port only.
    struct Origin
    {
        const char* a;
        const char* b;
        bool same;
    };
    // Scheme, host and port must all match, the host compared without case and a missing port read
    // as the scheme's default; a relative address has no origin to match.
    const Origin origins[] = {
        { "https://a.example/x", "https://a.example/y?z", true },
        { "https://a.example/x", "https://A.EXAMPLE:443/y", true }, // the default port, spelt out
        { "http://[::1]:80/x", "http://[::1]/y", true },
        { "https://a.example/x", "https://b.example/x", false },
        { "https://a.example/x", "http://a.example/x", false },
        { "https://a.example/x", "https://a.example:8443/x", false },
        { "http://127.0.0.1:8080/x", "http://localhost:8080/x", false },
        { "https://a.example/x", "https://a.example.evil/x", false },
        { "https://a.example/x", "/relative", false },
    };

    for (const auto& o : origins)
        EXPECT_EQ (UpdateServer::isSameOrigin (o.a, o.b), o.same) << o.a << " / " << o.b;
}

TEST (UpdateServerAddress, EnvironmentOverridesTheBuildSettingEvenWhenEmpty)
{
    setenv ("OSTRA_UPDATE_URL", "https://updates.example.com/ostra/", 1);
    // The index lives in a folder named after the build number, the message script at the base.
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
        { 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { 63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
        { 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { 119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb" },
        { 120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c" },
    };

    for (const auto& [n, expected] : lengths)
        EXPECT_EQ (digest (std::string (n, 'a')), expected) << n;

    // A million bytes in a single call.
    EXPECT_EQ (digest (std::string (1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Exactly 64 hex digits, in either case.
    EXPECT_TRUE (Sha256::isHexDigest (juce::String::repeatedString ("aF", 32)));
    EXPECT_FALSE (Sha256::isHexDigest (juce::String::repeatedString ("a", 63)));
    EXPECT_FALSE (Sha256::isHexDigest (juce::String::repeatedString ("g", 64)));

    // Fed in uneven pieces, as a download arrives, the digest is the same.
    const std::string million (1000000, 'a');
    Sha256 pieces;

    // 997 bytes at a time, so pieces cross the 64-byte block edges at changing offsets: 1003 whole
    // pieces and a last one of 9 bytes.
    for (size_t at = 0; at < million.size(); at += 997)
        pieces.update (million.data() + at, std::min<size_t> (997, million.size() - at));

    EXPECT_EQ (pieces.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // finishHex starts the state over, so this digest covers only "abc".
    pieces.update ("abc", 3);
    EXPECT_EQ (pieces.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << "starts over after a digest";
}

TEST (UpdateSignature, OnlyTheReleaseKeysSignatureOfTheExactIndexPasses)
{
    // Two separate keys, so "signed by another key" uses a real, well-formed signature.
    const ReleaseKey key, otherKey;
    const auto index = bytesOf (indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("ab", 32)));
    const auto good = key.sign (index);

    auto changedIndex = index;
    // One bit of the index flipped, at byte 10.
    static_cast<char*> (changedIndex.getData())[10] ^= 1;
    auto flipped = good;
    // One bit of the last signature byte flipped; the longer and shorter signatures are one byte
    // off the 64.
    static_cast<char*> (flipped.getData())[63] ^= 0x40;
    auto longer = good;
    longer.append ("x", 1);
    auto shorter = good;
    shorter.setSize (63);

    struct Case
    {
        const char* what;
        juce::MemoryBlock message, signature;
        juce::String key;
        bool valid;
    };
    // The key may be upper-case hex; a key that is empty, not hex or 62 digits long fails.
    const Case cases[] = {
        { "signed by the key", index, good, key.publicHex(), true },
        { "upper-case key", index, good, key.publicHex().toUpperCase(), true },
        { "index changed", changedIndex, good, key.publicHex(), false },
        { "signature changed", index, flipped, key.publicHex(), false },
        { "signature too long", index, longer, key.publicHex(), false },
        { "signature too short", index, shorter, key.publicHex(), false },
        { "no signature", index, {}, key.publicHex(), false },
        { "signed by another key", index, otherKey.sign (index), key.publicHex(), false },
        { "no key", index, good, {}, false },
        { "key not hex", index, good, juce::String::repeatedString ("g", 64), false },
        { "key too short", index, good, key.publicHex().substring (2), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ReleaseSignature::verify (c.message, c.signature, c.key), c.valid) << c.what;

    // Built without a key unless the build names one: such a program never downloads.
    EXPECT_EQ (ReleaseSignature::builtInKey(), "");
    VersionChecker checker;
    EXPECT_EQ (checker.check().state, 2) << "no server here";
}

TEST_F (UpdateTest, SignIndexToolMakesSignaturesTheProgramAccepts)
{
    // The system's openssl makes the key the tool signs with.
    const auto openssl = juce::File ("/usr/bin/openssl");

    if (! openssl.existsAsFile())
        GTEST_SKIP() << "openssl is missing (scripts/bootstrap.sh installs it)";

    scratch().createDirectory();
    const auto privateKey = scratch().getChildFile ("release-key.pem");
    const auto index = scratch().getChildFile ("overview.xml");
    index.replaceWithText (indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("ab", 32)));

    // Returns the exit code, or -1 when the process can't start or doesn't finish within 30 s; all
    // output is read first, so a full output pipe cannot hold the child.
    const auto run = [] (const juce::StringArray& arguments, juce::String* output = nullptr) {
        juce::ChildProcess process;

        if (! process.start (arguments))
            return -1;

        const auto text = process.readAllProcessOutput();

        if (output != nullptr)
            *output = text.trim();

        return process.waitForProcessToFinish (30000) ? (int) process.getExitCode() : -1;
    };

    ASSERT_EQ (run ({ openssl.getFullPathName(), "genpkey", "-algorithm", "ed25519", "-out", privateKey.getFullPathName() }), 0);

    juce::String publicKey;
    // The sign-index tool's path comes from the build; asked for the public key, it prints one the
    // program accepts as a key.
    ASSERT_EQ (run ({ OSTRA_SIGN_INDEX_TOOL, "--public-key", privateKey.getFullPathName() }, &publicKey), 0);
    EXPECT_TRUE (ReleaseSignature::isKey (publicKey)) << publicKey;

    // Given a key and an index, the tool writes the signature beside the index as
    // overview.xml.sig.
    ASSERT_EQ (run ({ OSTRA_SIGN_INDEX_TOOL, privateKey.getFullPathName(), index.getFullPathName() }), 0);
    const auto signatureFile = index.getSiblingFile ("overview.xml.sig");
    ASSERT_TRUE (signatureFile.existsAsFile());

    juce::MemoryBlock message, signature;
    ASSERT_TRUE (index.loadFileAsData (message));
    ASSERT_TRUE (signatureFile.loadFileAsData (signature));
    EXPECT_TRUE (ReleaseSignature::verify (message, signature, publicKey));

    // The tool checks what it made; an index changed afterwards fails.
    index.appendText (" ");
    // One appended space is enough to change the signed bytes.
    ASSERT_TRUE (index.loadFileAsData (message));
    EXPECT_FALSE (ReleaseSignature::verify (message, signature, publicKey));
}

TEST (UpdateDialogText, WhatTheServerSaysIsCutToAFewKilobytes)
{
    const auto megabyteWord = juce::String::repeatedString ("w", 1 << 20);
    const auto manyLines = juce::String::repeatedString ("line\n", 1000);

    struct Case
    {
        const char* what;
        juce::String text;
        int maxChars, maxLines;
        juce::String expected;
    };
    // A cut adds "..." after the limit: "abcdefgh" at 5 characters gives "abcde...", "a\nb\nc\nd"
    // at 2 lines gives "a\nb..."; tab, carriage return and other control characters become spaces.
    const Case cases[] = {
        { "short", "Faster beats.\nFewer bugs.", 100, 10, "Faster beats.\nFewer bugs." },
        { "cut at the limit", "abcdefgh", 5, 10, "abcde..." },
        { "lines cut", "a\nb\nc\nd", 100, 2, "a\nb..." },
        { "controls", juce::String ("a\tb\rc") + juce::String::charToString (7) + "d", 100, 10, "a b c d" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DialogText::cap (c.text, c.maxChars, c.maxLines), c.expected) << c.what;

    // The + 3 leaves room for the "..." after the cut.
    EXPECT_LE (DialogText::notes (megabyteWord).length(), DialogText::maxNotesChars + 3);
    // Each "line\n" is 5 characters, so maxNotesLines lines take at most five times that.
    EXPECT_LE (DialogText::notes (manyLines).length(), DialogText::maxNotesLines * 5 + 3);
    EXPECT_LE (DialogText::message (megabyteWord).length(), DialogText::maxMessageChars + 3);

    // The index's notes are cut as they are read; an overlong version is no version.
    const auto sha = juce::String::repeatedString ("ab", 32);
    const auto r = VersionChecker::parseIndex (indexFor ("1.2.0", "https://example.invalid/a.zip", sha, megabyteWord));
    EXPECT_EQ (r.state, 0);
    EXPECT_LE (r.releaseNotes.length(), DialogText::maxNotesChars + 3);

    const auto longVersion = "1.2." + juce::String::repeatedString ("9", DialogText::maxVersionChars);
    // maxVersionChars digits after "1.2." make a version too long to read, so the index counts as
    // unusable.
    EXPECT_EQ (VersionChecker::parseIndex (indexFor (longVersion, "https://example.invalid/a.zip", sha)).state, 2);
    // A suffix after the numbers is kept in the version text.
    EXPECT_EQ (VersionChecker::parseIndex (indexFor ("10.20.30-beta2", "https://example.invalid/a.zip", sha)).latestVersion, "10.20.30-beta2");
}

TEST_F (UpdateTest, UnpackingStopsWhenAskedAndSaysSo)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;

    // Eight 256 KB blocks of random data, each its own entry, so each entry is read in several
    // pieces.
    for (int i = 0; i < 8; ++i)
        entries.emplace_back ("part" + juce::String (i), randomBytes (256 * 1024, i));

    const auto zip = makeZipOfBlocks (entries);
    juce::ZipFile archive (new juce::MemoryInputStream (zip, true), true);
    const auto folder = scratch().getChildFile ("unpacked");
    ASSERT_TRUE (folder.createDirectory());

    // Asked before each entry and each piece of at most 64 KB: stop inside the second entry.
    auto asked = 0;
    // The stop function returns true from its 11th call on.
    const auto r = ArchiveGuard::extractAll (archive, (juce::int64) zip.getSize(), folder, {}, [&] { return ++asked > 10; });
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), "Stopped.");
    EXPECT_LE (asked, 11) << "nothing read after the stop";
    // Stopping early leaves the fourth entry unwritten.
    EXPECT_FALSE (folder.getChildFile ("part3").exists());

    // Unstopped, the same archive unpacks whole.
    const auto whole = scratch().getChildFile ("whole");
    ASSERT_TRUE (whole.createDirectory());
    // The same ZipFile object is read again from the start.
    EXPECT_TRUE (ArchiveGuard::extractAll (archive, (juce::int64) zip.getSize(), whole, {}, [] { return false; }).wasOk());

    for (const auto& [name, data] : entries)
    {
        juce::MemoryBlock written;
        EXPECT_TRUE (whole.getChildFile (name).loadFileAsData (written));
        EXPECT_TRUE (written == data) << name;
    }
}

//==============================================================================
TEST_F (UpdateTest, SkipStoreLivesInDocumentsAndIsWrittenWithHeaderAndCrlf)
{
    const auto file = UpdatePreferences::defaultFile();
    // Follows the temporary home, so the real user's preferences are never touched.
    EXPECT_EQ (file, home.folder().getChildFile ("Documents/Ostra/preferences/preferences.xml"));

    {
        UpdatePreferences store;
        EXPECT_EQ (store.getAppVersion(), "1.1.0");
        EXPECT_EQ (store.getSkippedVersion(), "");
        ASSERT_TRUE (file.existsAsFile());
        // A new store writes the running version at once, with an XML header, a blank line and
        // CRLF line ends.
        EXPECT_EQ (file.loadFileAsString(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<preferences>\r\n  <app version=\"1.1.0\"/>\r\n</preferences>\r\n");

        store.setSkippedVersion ("1.2.0");
    }

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<skip version=\"1.2.0\"/>\r\n"));
    // With every CRLF removed, any newline left would be a bare LF.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CRLF";

    // An older program's store: the version is updated, the skip kept.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<preferences><app version=\"1.0.0\"/><skip version=\"1.3.0\"/></preferences>");
    {
        // Reading an older store keeps its skip and rewrites the app version to the running one.
        UpdatePreferences store;
        EXPECT_EQ (store.getSkippedVersion(), "1.3.0");
    }
    EXPECT_TRUE (file.loadFileAsString().contains ("<app version=\"1.1.0\"/>"));

    // Garbage starts empty.
    file.replaceWithText ("not xml at all <");
    // Unreadable content is replaced by a new store.
    UpdatePreferences store;
    EXPECT_EQ (store.getSkippedVersion(), "");
    EXPECT_TRUE (file.loadFileAsString().contains ("<app version=\"1.1.0\"/>"));
}

//==============================================================================
/** The desktop's opener is xdg-open found on PATH; these tests put a
    recording stand-in for it first on PATH. */
class UpdateOpenerTest : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // Saved so TearDown can put the real PATH back.
        savedPath = juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
        bin.createDirectory();
    }

    void TearDown() override
    {
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        UpdateTest::TearDown();
    }

    // An xdg-open that writes its arguments, one a line, then exits with 'status'.
    void fakeXdgOpen (int status, const juce::String& extra = {})
    {
        const auto script = bin.getChildFile ("xdg-open");
        // The script writes each argument on its own line to the record file, runs extra, then
        // exits with status; LF line ends keep it readable by /bin/sh.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                    + record.getFullPathName() + "'\n" + extra + "exit " + juce::String (status) + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    }

    juce::File bin { home.folder().getChildFile ("bin") };
    juce::File record { home.folder().getChildFile ("xdg-open-arguments") };
    juce::String savedPath;
};

TEST_F (UpdateOpenerTest, OnlyAPlainFileThatCannotRunIsHandedOnWithoutAShell)
{
    // A name a shell would act on, from the folder the test runs in.
    const auto folder = home.folder().getChildFile ("update");
    folder.createDirectory();
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    // The folder becomes the working directory, so a shell acting on the name's "touch ran" would
    // create marker.
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());
    const auto marker = folder.getChildFile ("ran");
    const auto installer = folder.getChildFile ("Ostra $(touch ran) `touch ran`; touch ran; 'x'.deb");
    // The content is a script that creates marker too, so running the file instead of opening it
    // would also show.
    ASSERT_TRUE (installer.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (installer.setExecutePermission (false));

    DesktopOpener opener;
    fakeXdgOpen (0);
    ASSERT_TRUE (opener.open (installer).wasOk());
    // One argument, unchanged, shows no shell split or expanded the name.
    EXPECT_EQ (record.loadFileAsString(), installer.getFullPathName() + "\n") << "one argument, the path as it is";
    EXPECT_FALSE (marker.exists());

    // Executable (as every file is on a vfat or cifs Downloads folder): never
    // handed on, and never run.
    record.deleteFile();
    // The execute bit alone is enough to refuse the file.
    ASSERT_TRUE (installer.setExecutePermission (true));
    auto r = opener.open (installer);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("marked as a program that can run")) << r.getErrorMessage();
    EXPECT_FALSE (record.exists());
    EXPECT_FALSE (marker.exists());
    EXPECT_FALSE (InstallerOpener::isSafeToOpen (installer));

    // A link, even to a harmless file.
    ASSERT_TRUE (installer.setExecutePermission (false));
    // The link points at the non-executable file and is still refused.
    const auto link = folder.getChildFile ("Ostra.deb");
    ASSERT_TRUE (juce::File::createSymbolicLink (link, installer.getFullPathName(), false));
    EXPECT_TRUE (opener.open (link).failed());
    EXPECT_FALSE (record.exists());

    // No handler for the file, or no opener at all: said, not hidden.
    for (const auto* what : { "handler missing", "xdg-open missing" })
    {
        // A failing xdg-open and a missing one both give the same message naming the file.
        SCOPED_TRACE (what);

        if (juce::String (what) == "handler missing")
            fakeXdgOpen (3);
        else
            bin.getChildFile ("xdg-open").deleteFile();

        r = opener.open (installer);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().startsWith ("No program on this computer opens " + installer.getFileName())) << r.getErrorMessage();
    }

    EXPECT_FALSE (marker.exists());
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (UpdateOpenerTest, WaitingForTheDesktopEndsWhenTheThreadIsAskedToStop)
{
    const auto installer = home.folder().getChildFile ("Ostra.deb");
    installer.replaceWithText ("package");
    // An xdg-open that stays while the program it started runs.
    const auto pidFile = home.folder().getChildFile ("xdg-open-pid");
    // The script writes its own PID, then exec replaces the shell with sleep under that same PID,
    // so xdg-open seems to wait for 30 s.
    fakeXdgOpen (0, "echo $$ > '" + pidFile.getFullPathName() + "'\nexec /bin/sleep 30\n");

    struct Opening final : juce::Thread
    {
        explicit Opening (juce::File f) : juce::Thread ("Opening"), file (std::move (f)) {}
        // Runs the real DesktopOpener on a thread of its own, which the test can ask to stop.
        void run() override { result = DesktopOpener().open (file); }

        juce::File file;
        juce::Result result = juce::Result::ok();
    };

    Opening opening (installer);
    opening.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
    opening.signalThreadShouldExit();
    EXPECT_TRUE (opening.waitForThreadToExit (deadlineMs));
    // The stop ends the wait long before the 30 s sleep would.
    EXPECT_EQ (opening.result.getErrorMessage(), "Stopped.");

    // The stand-in is this test's own child; it goes with the test.
    kill ((pid_t) pidFile.loadFileAsString().trim().getIntValue(), SIGTERM);
}

//==============================================================================
TEST_F (UpdateTest, WithoutAServerTheCheckFailsQuietlyOrSaysSo)
{
    // SetUp left the update address empty.
    VersionChecker checker;
    const auto r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_EQ (r.message, "I couldn't get the latest update info...");

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());

    // The silent check, as at start-up, shows nothing when it fails.
    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
    drainMessages();
    EXPECT_TRUE (log.shown.empty());

    updater.checkForUpdates (false);
    // Asked for by the user, the same failure shows as one dialog with one button.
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
    const ReleaseKey key;
    serveSignedIndex (server, key, indexFor ("1.2.0", "https://example.invalid/ostra.zip", sha));

    VersionChecker checker;
    // The checker verifies the index's signature with this test's own key.
    checker.setPublicKey (key.publicHex());
    auto r = checker.check();
    EXPECT_EQ (r.state, 0) << r.message;
    EXPECT_EQ (r.latestVersion, "1.2.0");
    EXPECT_EQ (r.archiveSha256, sha);
    EXPECT_EQ (r.downloadAddress.toString (true), "https://example.invalid/ostra.zip");
    EXPECT_TRUE (r.authentic);

    const auto requests = server.getRequests();
    // The index is fetched first, then its signature.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/7041/overview.xml");
    EXPECT_EQ (requests[1].method, "GET");
    EXPECT_EQ (requests[1].path, "/7041/overview.xml.sig");

    // Each index as it arrives over the wire.
    const auto noIndex = "I couldn't get the latest update info...";
    const auto upToDate = "You're running the latest version... ";

    struct Case
    {
        const char* what;
        juce::String text;
        int status;
        int state;
        const char* message;
    };
    // Each case re-serves the index with a new signature; a newer release gives state 0 and no
    // message.
    const Case cases[] = {
        { "newer", indexFor ("1.1.1", "https://example.invalid/a.zip", sha), 200, 0, "" },
        { "equal", indexFor ("1.1.0", "https://example.invalid/a.zip", sha), 200, 1, upToDate },
        { "1.1 is 1.1.0", indexFor ("1.1", "https://example.invalid/a.zip", sha), 200, 1, upToDate },
        { "true first", "<data><release latest=\"true\" version=\"9.0.0\"><body>x</body></release></data>", 200, 1, upToDate },
        { "no latest", "<data><release version=\"9.0.0\"/></data>", 200, 2,
          "There doesn't seem to be any latest version available. Like, at all..." },
        { "missing", "gone", 404, 2, noIndex },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        serveSignedIndex (server, key, c.text, c.status);
        const auto result = checker.check();
        EXPECT_EQ (result.state, c.state);
        EXPECT_EQ (result.message, c.message);
    }

    // Nothing listening there.
    useAddress (juce::String (GetParam()) + "://127.0.0.1:" + juce::String (closedPort()) + "/");
    // A refused connection reads like a missing index.
    r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_EQ (r.message, noIndex);
}

TEST_P (UpdateNetworkTest, PlainHttpToAnotherHostIsNeverContacted)
{
    // 127.0.0.2 answers like any host would, but it is not this machine's
    // loopback name, so plain http to it counts as the open network.
    LoopbackHttpServer other ("127.0.0.2");
    // A fetched index here would give state 0, so state 2 below shows it was never read.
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
    // The redirect target is refused; the allowed server logs only the request that got the
    // redirect.
    server.redirect ("/7041/overview.xml", other.baseAddress() + "moved.xml");
    r = checker.check();
    EXPECT_EQ (r.state, 2);
    EXPECT_TRUE (other.getRequests().empty());
    EXPECT_EQ (server.getRequests().size(), 1u);

    // A redirect that stays allowed is followed.
    server.redirect ("/7041/overview.xml", "/moved.xml");
    // A relative redirect on the same server stays allowed, and the older 1.0.0 reads as up to
    // date.
    server.serveText ("/moved.xml", indexFor ("1.0.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    EXPECT_EQ (checker.check().state, 1);
}

//==============================================================================
TEST_P (UpdateNetworkTest, GoodArchiveUnpacksAndOpensTheInstaller)
{
    // The zip holds an installer for each platform, a folder entry and a file inside it; only this
    // system's installer is opened.
    const auto zip = makeZip ({ { "Ostra.deb", "installer bytes", {} },
                                { "docs/", {}, {} },
                                { "docs/readme.txt", "read me", {} },
                                { "Ostra.msi", "other system", {} },
                                { "Ostra.pkg", "other system", {} } },
                              scratch());

    // The user's own files in Downloads, with the installer's name among them.
    downloads().createDirectory();
    // A file with the installer's name already in Downloads must survive every run.
    downloads().getChildFile ("Ostra.deb").replaceWithText ("the user's own");

    struct Case
    {
        const char* name;
        bool sendLength;
    };
    // Once with Content-Length, once with the body ended by closing the connection.
    for (const auto& c : { Case { "with length", true }, Case { "without length", false } })
    {
        SCOPED_TRACE (c.name);

        // Removes the previous round's folder, so each round finds exactly one.
        for (const auto& f : updateFolders (downloads()))
            f.deleteRecursively();

        LoopbackHttpServer::Response response;
        response.body = zip;
        response.sendLength = c.sendLength;
        server.serve ("/ostra-1.2.0.zip", response);

        const auto run = download (server.baseAddress() + "ostra-1.2.0.zip", sha256Of (zip), downloads());

        // On success nothing is reported as finished; an unexpected failure's message is printed.
        EXPECT_TRUE (run.finished.empty()) << (run.finished.empty() ? "" : run.finished[0].second);

        // Each update in a new folder of its own; nothing else in Downloads changes.
        const auto folders = updateFolders (downloads());
        ASSERT_EQ (folders.size(), 1);
        // The user's file and the one update folder, with no partial download left.
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary file left";
        EXPECT_EQ (downloads().getChildFile ("Ostra.deb").loadFileAsString(), "the user's own");

        const auto installer = folders[0].getChildFile (Version::installerFileName());
        ASSERT_EQ (run.opened.size(), 1u);
        EXPECT_EQ (run.opened[0], installer);
        // Where the installer is the .deb it holds the installer bytes; elsewhere it is one of the
        // entries marked for another system.
        EXPECT_EQ (installer.loadFileAsString(), juce::String (Version::installerFileName() == "Ostra.deb" ? "installer bytes" : "other system"));
        EXPECT_EQ (folders[0].getChildFile ("docs/readme.txt").loadFileAsString(), "read me");
        EXPECT_EQ (run.quits, 1);

        struct stat info {};
        ASSERT_EQ (lstat (installer.getFullPathName().toRawUTF8(), &info), 0);
        // lstat, so a link would be judged as itself; no one may execute the unpacked file.
        EXPECT_EQ (info.st_mode & 0111, 0u) << "nothing unpacked is executable";

        ASSERT_FALSE (run.progress.empty());
        EXPECT_EQ (run.progress.front().first, "Downloading");
        const auto unzipping = std::find_if (run.progress.begin(), run.progress.end(), [] (auto& p) { return p.first == "Unzipping"; });
        ASSERT_NE (unzipping, run.progress.end());

        if (c.sendLength)
        {
            // With a known length the download progress reaches exactly 1.0 before unzipping
            // starts.
            EXPECT_DOUBLE_EQ ((unzipping - 1)->second, 1.0);
        }

        EXPECT_EQ (std::count_if (run.progress.begin(), run.progress.end(), [] (auto& p) { return p.first == "Restarting"; }), 2);
        // Two "Restarting" steps, the last at 1.0.
        EXPECT_EQ (run.progress.back(), std::make_pair (juce::String ("Restarting"), 1.0));
    }

    const auto requests = server.getRequests();
    // One request per round; the archive is asked for as binary data.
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
    // The last hex digit is changed, "...3" becoming "...0" and "...0" becoming "...1", so the
    // digest is well-formed but wrong.
    auto wrong = sha.substring (0, 63) + (sha.getLastCharacter() == '0' ? "1" : "0");

    struct Case
    {
        juce::String sha;
        const char* says;
        bool fetched;
    };
    // A missing or malformed digest stops before any request; a well-formed wrong one is found
    // only after the whole archive is fetched.
    const Case cases[] = {
        { {}, "no SHA-256 checksum", false },
        { "not-a-digest", "no SHA-256 checksum", false },
        { wrong, "doesn't match the checksum", true },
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
        // Counts only the requests this case added.
        EXPECT_EQ (server.getRequests().size() - before, c.fetched ? 1u : 0u);
        EXPECT_TRUE (run.opened.empty());
        EXPECT_EQ (run.quits, 0);
        EXPECT_EQ (downloads().getChildFile ("Ostra.deb").loadFileAsString(), "the user's own");
        // Only the user's file: no update folder or partial download is left.
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing left behind";
    }

    // The same archive with its digest goes through (upper-case hex is fine too).
    const auto run = download (server.baseAddress() + "a.zip", sha.toUpperCase(), downloads());
    // Upper-case hex is accepted.
    EXPECT_TRUE (run.finished.empty());
    ASSERT_EQ (run.opened.size(), 1u);
    EXPECT_EQ (run.opened[0].loadFileAsString(), "installer");
    EXPECT_EQ (downloads().getChildFile ("Ostra.deb").loadFileAsString(), "the user's own");
}

TEST_P (UpdateNetworkTest, ArchivesThatReachOutsideAreRefusedWhole)
{
    struct Case
    {
        const char* what;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        { "dot-dot", { { "Ostra.deb", "x", {} }, { "../evil", "owned", {} } } },
        { "nested dot-dot", { { "Ostra.deb", "x", {} }, { "docs/../../evil", "owned", {} } } },
        { "absolute", { { "Ostra.deb", "x", {} }, { home.folder().getChildFile ("evil").getFullPathName(), "owned", {} } } },
        { "backslash root", { { "Ostra.deb", "x", {} }, { "\\evil", "owned", {} } } },
        { "drive", { { "Ostra.deb", "x", {} }, { "C:evil", "owned", {} } } },
        { "link out", { { "Ostra.deb", "x", {} }, { "escape", {}, "../outside" } } },
        { "absolute link", { { "Ostra.deb", "x", {} }, { "etc", {}, "/etc" } } },
        { "write through link", { { "inside", {}, "a" }, { "inside/file", "x", {} }, { "Ostra.deb", "x", {} } } },
        // Lexically inside, but "here/.." is the folder's parent once "here" is a link.
        { "link through link", { { "Ostra.deb", "x", {} }, { "here", {}, "." }, { "sneaky", {}, "here/../outside" } } },
        // Links that stay inside are refused too: a release has none.
        { "link inside", { { "Ostra.deb", "x", {} }, { "docs/readme", "x", {} }, { "current", {}, "docs" } } },
        { "same name twice", { { "Ostra.deb", "x", {} }, { "Ostra.deb", "second", {} } } },
        { "file then folder", { { "Ostra.deb", "x", {} }, { "a", "x", {} }, { "a/b", "x", {} } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Downloads and scratch are emptied before each case, so every zip is built and checked
        // afresh.
        downloads().deleteRecursively();
        downloads().createDirectory();
        scratch().deleteRecursively();
        const auto zip = makeZip (c.entries, scratch());
        // The builder kept every entry, links included, so a refusal comes from the content, not
        // from a shorter archive.
        ASSERT_EQ (juce::ZipFile (new juce::MemoryInputStream (zip, true), true).getNumEntries(), (int) c.entries.size());
        server.serveData ("/bad.zip", zip);
        // A snapshot of the whole home except scratch, to show afterwards that nothing was added
        // or removed.
        const auto before = everythingUnder (home.folder(), scratch());

        const auto run = download (server.baseAddress() + "bad.zip", sha256Of (zip), downloads());

        EXPECT_EQ (run.finished.size(), 1u);

        if (run.finished.size() != 1u)
            continue;
        EXPECT_TRUE (run.finished[0].second.startsWith ("The downloaded file is not a release that can be unpacked safely")) << run.finished[0].second;
        // Refused whole: even the good installer entry is not kept.
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing kept, not even the good entries";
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
    // An archive with no entries at all.
    const auto empty = makeZip ({}, scratch());
    server.serveData ("/noinstaller.zip", good);
    server.serveData ("/notzip.zip", notZip);
    server.serveData ("/empty.zip", empty);
    server.serveText ("/missing.zip", "nope", 404);

    LoopbackHttpServer other ("127.0.0.2");
    ASSERT_TRUE (other.start());
    other.serveData ("/noinstaller.zip", good);
    // Redirects from the allowed server to that host.
    server.redirect ("/redirected.zip", other.baseAddress() + "noinstaller.zip");

    struct Case
    {
        juce::String address;
        juce::String sha;
        const char* message;
    };
    // Each failure has its own sentence; the last case has no address at all.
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

    // The other host was never contacted, neither directly nor through the redirect.
    EXPECT_TRUE (other.getRequests().empty());
}

//==============================================================================
TEST_P (UpdateNetworkTest, SkipSilencesOnlyTheStartUpCheck)
{
    useServer (server);
    const ReleaseKey key;
    serveSignedIndex (server, key, indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64), "Notes"));

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.getVersionChecker().setPublicKey (key.publicHex());

    // Returns how many dialogs this check added, once its thread has ended and its messages are
    // delivered.
    const auto checkAndWait = [&] (bool silent) {
        const auto before = log.shown.size();
        updater.checkForUpdates (silent);
        EXPECT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
        drainMessages();
        return log.shown.size() - before;
    };

    // A silent check of a newer signed release offers it.
    ASSERT_EQ (checkAndWait (true), 1u);
    const auto offer = log.shown.back();
    EXPECT_EQ (offer.title, "Update available!");
    EXPECT_EQ (offer.message, "Notes\nWould you like to download and install version 1.2.0?");
    EXPECT_EQ (offer.buttons, juce::StringArray ({ "OK", "Cancel", "Skip" }));

    // Button 1 of OK, Cancel and Skip.
    offer.callback (1); // Cancel: nothing remembered
    EXPECT_EQ (updater.getPreferences().getSkippedVersion(), "");

    offer.callback (2); // Skip
    // Skipping writes the version to the preferences file at once.
    EXPECT_EQ (updater.getPreferences().getSkippedVersion(), "1.2.0");
    EXPECT_TRUE (UpdatePreferences::defaultFile().loadFileAsString().contains ("<skip version=\"1.2.0\"/>"));

    // The skipped release silences the start-up check, while a check the user asks for still
    // offers it.
    EXPECT_EQ (checkAndWait (true), 0u);
    ASSERT_EQ (checkAndWait (false), 1u);
    EXPECT_EQ (log.shown.back().title, "Update available!");

    // A later release is offered again at start-up.
    serveSignedIndex (server, key, indexFor ("1.3.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    // A version other than the skipped one is offered again.
    EXPECT_EQ (checkAndWait (true), 1u);
}

TEST_P (UpdateNetworkTest, UpToDateShowsTheServersMessageOnlyWhenAsked)
{
    useServer (server);
    // Unsigned, with no key set on the checker; an up-to-date index is still reported as such.
    server.serveText ("/7041/overview.xml", indexFor ("1.1.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    server.serveText ("/cutemessages.php", "\"Have a great show!\"\r\n");

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());

    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
    drainMessages();
    // Up to date at start-up shows nothing.
    EXPECT_TRUE (log.shown.empty());

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! log.shown.empty(); }));
    EXPECT_EQ (log.shown[0].kind, "message");
    EXPECT_EQ (log.shown[0].title, "All good!");
    // The server's quoted line, without its quotes and line end, follows the sentence's trailing
    // space.
    EXPECT_EQ (log.shown[0].message, "You're running the latest version... Have a great show!");

    const auto requests = server.getRequests();
    // The two index fetches, then the POST for the message, which only the asked check makes.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[2].method, "POST");
    EXPECT_EQ (requests[2].path, "/cutemessages.php");

    // Without an answer the plain sentence is shown, not a mangled error text.
    server.serveText ("/cutemessages.php", "down", 500);
    // The 500 answer gives no text, so only the plain sentence remains.
    log.shown.clear();
    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! log.shown.empty(); }));
    EXPECT_EQ (log.shown[0].message, "You're running the latest version... ");
}

TEST_P (UpdateNetworkTest, OkDownloadsWithProgressAndReportsFailure)
{
    useServer (server);
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());
    // The index names a digest that does not match the archive.
    const auto wrong = sha256Of (bytesOf ("not the archive"));
    const ReleaseKey key;
    serveSignedIndex (server, key, indexFor ("1.2.0", server.baseAddress() + "a.zip", wrong));
    server.serveData ("/a.zip", zip);

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.getVersionChecker().setPublicKey (key.publicHex());
    const auto opener = std::make_shared<RecordingOpener>();
    updater.getDownloadThread().setInstallerOpener (opener);

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    ASSERT_EQ (log.shown.back().title, "Update available!");
    // Button 0, OK, starts the download.
    log.shown.back().callback (0); // OK

    // The progress dialog is shown as soon as OK is pressed, before the message loop runs.
    ASSERT_EQ (log.count ("progress"), 1);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 2; }));
    // The progress dialog is closed before the error is shown.
    EXPECT_EQ (log.progressClosed, 1);
    EXPECT_EQ (log.shown.back().title, "Something went wrong...");
    EXPECT_TRUE (log.shown.back().message.contains ("doesn't match the checksum"));
    EXPECT_EQ (log.shown.back().buttons, juce::StringArray ("OK"));
    ASSERT_FALSE (log.progress.empty());
    EXPECT_EQ (log.progress.back().first, "Downloading");
    // The refused archive is not kept.
    EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (opener->opened.empty());
}

TEST_P (UpdateNetworkTest, CancelStopsTheDownloadAndSaysSo)
{
    useServer (server);
    juce::MemoryBlock big (256 * 1024);
    LoopbackHttpServer::Response stalled;
    stalled.body = big;
    // The server sends 32 KB of the 256 KB and stalls, so the download stays in progress until
    // cancelled.
    stalled.stallAfterBytes = 32 * 1024;
    server.serve ("/big.zip", stalled);
    const ReleaseKey key;
    serveSignedIndex (server, key, indexFor ("1.2.0", server.baseAddress() + "big.zip", sha256Of (big)));

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.getVersionChecker().setPublicKey (key.publicHex());

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    ASSERT_EQ (log.shown.back().title, "Update available!");
    log.shown.back().callback (0);

    ASSERT_TRUE (pumpUntil ([&] { return ! log.progress.empty(); }));
    EXPECT_EQ (log.progress.back().first, "Downloading");
    // Progress below 1.0 shows the download is still partial.
    EXPECT_LT (log.progress.back().second, 1.0);

    const auto progress = std::find_if (log.shown.begin(), log.shown.end(), [] (auto& s) { return s.kind == "progress"; });
    ASSERT_NE (progress, log.shown.end());
    // The progress dialog's only button cancels.
    progress->callback (0); // " Cancel"

    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 2; }));
    EXPECT_EQ (log.shown.back().title, "Something went wrong...");
    EXPECT_EQ (log.shown.back().message, "You cancelled the update...");
    EXPECT_EQ (log.progressClosed, 1);

    // The thread ends even though the server is still stalling.
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getDownloadThread().isThreadRunning(); }));
    drainMessages();
    // No second error appears once the thread ends.
    EXPECT_EQ (log.count ("dialog"), 2);
    EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the partial download is removed";
}

//==============================================================================
TEST_P (UpdateNetworkTest, SignatureMissingOrWrongMeansNoDownload)
{
    useServer (server);
    const ReleaseKey key, otherKey;
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());
    const auto index = indexFor ("1.2.0", server.baseAddress() + "a.zip", sha256Of (zip), "Notes");
    server.serveData ("/a.zip", zip);

    auto truncated = key.sign (bytesOf (index));
    // Half a signature: 32 of 64 bytes.
    truncated.setSize (32);

    struct Case
    {
        const char* what;
        bool serveSignature;
        juce::MemoryBlock signature;
    };
    // "missing" serves no signature, so the server answers its request with a 404.
    const Case cases[] = {
        { "missing", false, {} },
        { "signed by another key", true, otherKey.sign (bytesOf (index)) },
        { "of another index", true, key.sign (bytesOf (index + " ")) },
        { "cut short", true, truncated },
        { "garbage", true, randomBytes (64, 7) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new server per case, so its request log belongs to this case alone.
        LoopbackHttpServer fresh { "127.0.0.1", isHttps() ? trustedTls() : LoopbackHttpServer::Tls {} };
        ASSERT_TRUE (fresh.start());
        useServer (fresh);
        // The index points at this server's own archive.
        fresh.serveText ("/7041/overview.xml", indexFor ("1.2.0", fresh.baseAddress() + "a.zip", sha256Of (zip), "Notes"));
        fresh.serveData ("/a.zip", zip);

        if (c.serveSignature)
            fresh.serveData ("/7041/overview.xml.sig", c.signature);

        DialogLog log;
        Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
        updater.getVersionChecker().setPublicKey (key.publicHex());

        // At start-up: nothing at all.
        updater.checkForUpdates (true);
        ASSERT_TRUE (pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }));
        drainMessages();
        EXPECT_TRUE (log.shown.empty());

        // Asked: says why, offers nothing.
        updater.checkForUpdates (false);
        ASSERT_TRUE (pumpUntil ([&] { return ! log.shown.empty(); }));
        EXPECT_EQ (log.shown[0].title, "Something went wrong");
        EXPECT_EQ (log.shown[0].message, "The update info isn't signed by the Ostra team, so it was ignored.");

        for (const auto& request : fresh.getRequests())
            EXPECT_NE (request.path, "/a.zip");
    }

    // A program built without a key tells of the release and its notes, but
    // never asks for the archive, whatever the user presses.
    useServer (server);
    // Served without a signature, to an updater with no key set.
    server.serveText ("/7041/overview.xml", index);
    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    EXPECT_EQ (log.shown[0].title, "Update available!");
    // Without a key the dialog tells of the release instead of offering to install it.
    EXPECT_TRUE (log.shown[0].message.startsWith ("Notes\nVersion 1.2.0 is out.")) << log.shown[0].message;

    log.shown[0].callback (0); // OK
    // Calling startDownload directly still starts nothing: no progress dialog and no request.
    updater.startDownload (VersionChecker::parseIndex (index));
    drainMessages();
    EXPECT_EQ (log.count ("progress"), 0);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u) << "the index only: no signature, no archive";
    EXPECT_EQ (requests[0].path, "/7041/overview.xml");
}

TEST_P (UpdateNetworkTest, HostileNotesAreCutBeforeAnyDialog)
{
    useServer (server);
    const ReleaseKey key;

    // One word of nearly a megabyte (the largest index read), and a server
    // message as long as it may be.
    const auto notes = juce::String::repeatedString ("w", VersionChecker::maxIndexBytes - 1000);
    serveSignedIndex (server, key, indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64), notes));

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.getVersionChecker().setPublicKey (key.publicHex());

    // Waits until the checker thread ends, so the next check starts on a stopped checker.
    const auto checkerDone = [&] { return pumpUntil ([&] { return ! updater.getVersionChecker().isThreadRunning(); }); };

    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    ASSERT_TRUE (checkerDone());
    EXPECT_EQ (log.shown[0].title, "Update available!");
    // The notes are cut, with up to 200 characters left for the question.
    EXPECT_LE (log.shown[0].message.length(), DialogText::maxNotesChars + 200);
    EXPECT_TRUE (log.shown[0].message.endsWith ("Would you like to download and install version 1.2.0?"));

    // The same from an index nobody signed.
    server.serveText ("/7041/overview.xml", indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64), notes));
    // With the key cleared the unsigned index is shown too, its notes cut the same way.
    updater.getVersionChecker().setPublicKey ({});
    updater.checkForUpdates (true);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 2; }));
    ASSERT_TRUE (checkerDone());
    EXPECT_LE (log.shown[1].message.length(), DialogText::maxNotesChars + 200);

    // An index over the limit is no index.
    server.serveText ("/7041/overview.xml", indexFor ("1.2.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64),
                                                      juce::String::repeatedString ("w", VersionChecker::maxIndexBytes)));
    // Notes of maxIndexBytes alone push the index over the limit.
    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 3; }));
    ASSERT_TRUE (checkerDone());
    // An index over the limit reads as missing.
    EXPECT_EQ (log.shown[2].message, "I couldn't get the latest update info...");

    // The "all good" message.
    serveSignedIndex (server, key, indexFor ("1.1.0", "https://example.invalid/a.zip", juce::String::repeatedString ("0", 64)));
    // Back to a signed, up-to-date index, so the asked check shows the server's message.
    updater.getVersionChecker().setPublicKey (key.publicHex());
    server.serveText ("/cutemessages.php", "\"" + juce::String::repeatedString ("m", 60000) + "\"\r\n");
    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("message") == 1; }));
    // The message is cut too, with room for the sentence before it.
    EXPECT_LE (log.shown.back().message.length(), DialogText::maxMessageChars + 100);
}

TEST_P (UpdateNetworkTest, TwoUpdatesCannotWriteOutsideTheirFolder)
{
    // Update 1 brings a link that is harmless while "c" does not exist;
    // update 2 brings "c -> ." and then a plain file through "b".
    const auto first = makeZip ({ { "Ostra.deb", "one", {} }, { "b", {}, "c/../outside.txt" } }, scratch());
    // Cleared so the second archive's links are made in empty folders, not beside the first one's.
    scratch().deleteRecursively();
    const auto second = makeZip ({ { "Ostra.deb", "two", {} }, { "c", {}, "." }, { "b", "owned", {} } }, scratch());
    const auto plain = makeZip ({ { "Ostra.deb", "three", {} }, { "b", "not owned", {} } }, scratch());
    // Removed before the snapshot below, which lists everything under home.
    scratch().deleteRecursively();
    server.serveData ("/1.zip", first);
    server.serveData ("/2.zip", second);
    server.serveData ("/3.zip", plain);

    const auto outside = home.folder().getChildFile ("outside.txt");
    downloads().createDirectory();
    // No skip folder, so everything under home is listed, Downloads included.
    auto before = everythingUnder (home.folder(), {});

    for (const auto* name : { "1.zip", "2.zip" })
    {
        SCOPED_TRACE (name);
        // Both are refused for their links, so neither leaves a link behind for the other to use.
        const auto run = download (server.baseAddress() + name, sha256Of (juce::String (name) == "1.zip" ? first : second), downloads());
        EXPECT_EQ (run.finished.size(), 1u);
        EXPECT_TRUE (run.finished.size() == 1u && run.finished[0].second.contains ("is a symbolic link"));
        EXPECT_TRUE (run.opened.empty());
    }

    EXPECT_FALSE (outside.exists());
    // Home is as before: no outside.txt and no update folders.
    EXPECT_EQ (everythingUnder (home.folder(), {}), before);

    // A link already in Downloads with an archive entry's name (the user's,
    // or anyone's): the plain "b" goes into the update's own folder, not
    // through the link.
    ASSERT_TRUE (juce::File::createSymbolicLink (downloads().getChildFile ("b"), "../outside.txt", false));
    // The snapshot now includes the link in Downloads.
    before = everythingUnder (home.folder(), {});

    const auto run = download (server.baseAddress() + "3.zip", sha256Of (plain), downloads());
    EXPECT_TRUE (run.finished.empty());
    EXPECT_FALSE (outside.exists());
    ASSERT_EQ (run.opened.size(), 1u);
    // The plain "b" lands in the update's own folder, beside the installer.
    EXPECT_EQ (run.opened[0].getSiblingFile ("b").loadFileAsString(), "not owned");

    const auto folder = run.opened[0].getParentDirectory();
    // Everything under home except the new update folder and its contents must match the earlier
    // snapshot.
    auto after = everythingUnder (home.folder(), folder);
    after.removeString (folder.getRelativePathFrom (home.folder()));
    EXPECT_EQ (after, before);
}

TEST_P (UpdateNetworkTest, LinkBombsAndZipBombsAreRefusedUnread)
{
    // A link entry whose "target" is 64 MB of zeros: refused by its type,
    // never read.
    const auto zeros = juce::MemoryBlock (64 << 20, true);
    // The entry holds 64 MB of zeros and is only marked as a link after building.
    const auto linkBomb = markAsLinks (makeZipOfBlocks ({ { "Ostra.deb", bytesOf ("x") }, { "link", zeros } }), { "link" });
    // The zeros compress to under 1 MB, so only expanding them would cost memory.
    ASSERT_LT (linkBomb.getSize(), 1u << 20);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> many;

    for (int i = 0; i < 41; ++i)
        many.emplace_back ("f" + juce::String (i), bytesOf ("x"));

    // Small limits for the cases that set them: at most 40 entries and 4 MB in all.
    ArchiveGuard::Limits small;
    small.maxEntries = 40;
    small.maxTotalBytes = 4 << 20;

    struct Case
    {
        const char* what;
        juce::MemoryBlock zip;
        ArchiveGuard::Limits limits;
        const char* says;
    };
    // Default limits for the link and ratio cases; 5 MB of stored data passes the 4 MB limit, and
    // 41 entries pass 40.
    const Case cases[] = {
        { "link bomb", linkBomb, {}, "is a symbolic link" },
        { "ratio", makeZipOfBlocks ({ { "Ostra.deb", zeros } }), {}, "which no release does" },
        { "total", makeZipOfBlocks ({ { "Ostra.deb", randomBytes (5 << 20, 3) } }, 0), small, "more than a release ever does" },
        { "entries", makeZipOfBlocks (many), small, "entries; a release has at most 40" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.serveData ("/bomb.zip", c.zip);
        const auto run = download (server.baseAddress() + "bomb.zip", sha256Of (c.zip), downloads(),
                                   [&] (DownloadAndInstallThread& t, DownloadRun&) { t.setArchiveLimits (c.limits); });
        ASSERT_EQ (run.finished.size(), 1u);
        EXPECT_TRUE (run.finished[0].second.contains (c.says)) << run.finished[0].second;
        EXPECT_TRUE (run.opened.empty());
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_P (UpdateNetworkTest, EndlessAndOversizedBodiesAreRefused)
{
    // A 1 MB limit for this test's downloads.
    constexpr juce::int64 limit = 1 << 20;
    const auto chunk = randomBytes (64 * 1024, 11);

    LoopbackHttpServer::Response endless;
    endless.body = chunk;
    endless.endless = true;

    LoopbackHttpServer::Response hugeLength;
    hugeLength.body = chunk;
    // Announces 2^40 bytes, sends one 64 KB chunk and stalls, so only the announced length can
    // give it away.
    hugeLength.announcedLength = juce::int64 (1) << 40;
    hugeLength.stallAfterBytes = (int) chunk.getSize(); // and more to come, as far as the client knows

    LoopbackHttpServer::Response overLimit;
    // One byte more than the limit.
    overLimit.body = randomBytes ((size_t) limit + 1, 12);

    struct Case
    {
        const char* what;
        LoopbackHttpServer::Response response;
        const char* says;
    };
    const Case cases[] = {
        { "endless, no length", endless, "larger than any release" },
        { "announces 1 TB", hugeLength, "larger than any release" },
        { "one byte over", overLimit, "larger than any release" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A server of its own: one that stalls answers nothing else.
        LoopbackHttpServer fresh { "127.0.0.1", isHttps() ? trustedTls() : LoopbackHttpServer::Tls {} };
        ASSERT_TRUE (fresh.start());
        fresh.serve ("/big.zip", c.response);
        const auto run = download (fresh.baseAddress() + "big.zip", sha256Of (chunk), downloads(),
                                   [&] (DownloadAndInstallThread& t, DownloadRun&) { t.setMaxDownloadBytes (limit); });
        ASSERT_EQ (run.finished.size(), 1u);
        EXPECT_TRUE (run.finished[0].second.contains (c.says)) << run.finished[0].second;
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the partial file is removed";
    }

    // Exactly at the limit is fine.
    LoopbackHttpServer::Response atLimit;
    // A stored archive of limit - 4096 random bytes plus zip headers, just within the limit.
    atLimit.body = makeZipOfBlocks ({ { "Ostra.deb", randomBytes ((size_t) limit - 4096, 13) } }, 0);
    ASSERT_LE ((juce::int64) atLimit.body.getSize(), limit);
    server.serve ("/fits.zip", atLimit);
    const auto run = download (server.baseAddress() + "fits.zip", sha256Of (atLimit.body), downloads(),
                               [&] (DownloadAndInstallThread& t, DownloadRun&) { t.setMaxDownloadBytes ((juce::int64) atLimit.body.getSize()); });
    EXPECT_TRUE (run.finished.empty()) << (run.finished.empty() ? "" : run.finished[0].second);
    EXPECT_EQ (run.opened.size(), 1u);
}

TEST_P (UpdateNetworkTest, ThePostIsNeverRedirectedToAnotherHost)
{
    // "localhost" is another host than 127.0.0.1 for the client, and the
    // test certificate names both.
    LoopbackHttpServer other { "127.0.0.1", isHttps() ? trustedTls() : LoopbackHttpServer::Tls {} };
    ASSERT_TRUE (other.start());
    other.serveText ("/moved.php", "\"Hello from elsewhere\"\r\n");
    const auto otherAddress = juce::String (GetParam()) + "://localhost:" + juce::String (other.getPort()) + "/moved.php";

    server.serveText ("/here.php", "\"Moved here\"\r\n");

    struct Case
    {
        const char* what;
        juce::String location;
        bool followed;
    };
    // The second case swaps the server's port for the other server's, keeping the host.
    const Case cases[] = {
        { "another host", otherAddress, false },
        { "another port", server.baseAddress().replace (juce::String (server.getPort()), juce::String (other.getPort())) + "moved.php", false },
        { "same host and port", "/here.php", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.redirect ("/cutemessages.php", c.location);
        WebRequest request;
        std::atomic<int> answers { 0 };
        juce::String answer;
        juce::CriticalSection lock;
        // The callback may run on another thread: the answer is set under the lock and the count
        // is atomic.
        request.fetch (server.baseAddress() + "cutemessages.php", [&] (bool ok, const juce::String& text) {
            const juce::ScopedLock sl (lock);
            answer = ok ? text : juce::String();
            ++answers;
        });
        ASSERT_TRUE (pumpUntil ([&] { return answers.load() == 1; }));

        const juce::ScopedLock sl (lock);
        // Only a followed redirect yields answer text.
        EXPECT_EQ (answer.isNotEmpty(), c.followed) << answer;
    }

    EXPECT_TRUE (other.getRequests().empty());
    const auto requests = server.getRequests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().method, "POST");
    // The followed redirect kept the POST method and the same host.
    EXPECT_EQ (requests.back().path, "/here.php");
}

TEST_P (UpdateNetworkTest, WithoutAHandlerTheUserIsToldAndTheProgramKeepsRunning)
{
    useServer (server);
    const ReleaseKey key;
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());
    serveSignedIndex (server, key, indexFor ("1.2.0", server.baseAddress() + "a.zip", sha256Of (zip)));
    server.serveData ("/a.zip", zip);

    DialogLog log;
    Updater updater (std::make_unique<RecordingDialogs> (log), std::make_unique<UpdatePreferences>());
    updater.getVersionChecker().setPublicKey (key.publicHex());
    const auto opener = std::make_shared<RecordingOpener>();
    // Fails as a desktop with no handler for the installer would.
    opener->answer = juce::Result::fail ("No program on this computer opens Ostra.deb.");
    updater.getDownloadThread().setInstallerOpener (opener);
    auto quits = 0;
    // Counts quits, which must not happen when the installer could not be opened.
    updater.getDownloadThread().setQuitAction ([&] { ++quits; });

    updater.checkForUpdates (false);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 1; }));
    // OK on the offer starts the download.
    log.shown.back().callback (0);
    // The second dialog is the opener's failure.
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("dialog") == 2; }));
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.getDownloadThread().isThreadRunning(); }));
    drainMessages();

    EXPECT_EQ (log.shown.back().message, "No program on this computer opens Ostra.deb.");
    ASSERT_EQ (opener->opened.size(), 1u);
    // The installer stays in its update folder for the user.
    EXPECT_EQ (opener->opened[0].loadFileAsString(), "installer") << "kept where the user can open it";
    EXPECT_EQ (quits, 0);
}

TEST_P (UpdateNetworkTest, QuittingAtAnyMomentStopsEveryStepAndLeavesNothing)
{
    // The moments: the server has the request but never answers; it sent part
    // of the body and stalls; it sends forever (each piece hashed and
    // written); the archive is being unpacked; the opener is still waiting
    // for the desktop.
    LoopbackHttpServer::Response silent;
    // The server logs the request and never answers.
    silent.stallBeforeAnswer = true;

    LoopbackHttpServer::Response stalled;
    stalled.body = randomBytes (256 * 1024, 21);
    // Sends 64 KB of 256 KB, then stalls.
    stalled.stallAfterBytes = 64 * 1024;

    LoopbackHttpServer::Response endless;
    endless.body = randomBytes (64 * 1024, 22);
    endless.endless = true;

    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());
    LoopbackHttpServer::Response good;
    good.body = zip;

    std::vector<std::pair<juce::String, juce::MemoryBlock>> parts { { "Ostra.deb", bytesOf ("installer") } };

    // Thirty-two stored 1 MB parts, so unpacking lasts long enough to be caught midway.
    for (int i = 0; i < 32; ++i)
        parts.emplace_back ("data/part" + juce::String (i), randomBytes (1 << 20, 100 + i));

    LoopbackHttpServer::Response large;
    large.body = makeZipOfBlocks (parts, 0);

    // Blocks as a desktop that never returns would, until its thread is asked to stop.
    struct WaitingOpener final : InstallerOpener
    {
        juce::Result open (const juce::File&) override
        {
            called = true;

            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (5);

            return juce::Result::fail ("Stopped.");
        }

        std::atomic<bool> called { false };
    };

    enum class Moment
    {
        requested,
        downloading,
        unpacking,
        opening
    };

    struct Case
    {
        const char* what;
        LoopbackHttpServer::Response response;
        Moment moment;
    };
    const Case cases[] = {
        { "no answer", silent, Moment::requested },
        { "stalled body", stalled, Moment::downloading },
        { "endless body", endless, Moment::downloading },
        { "unpacking", large, Moment::unpacking },
        { "opener waiting", good, Moment::opening },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoopbackHttpServer fresh { "127.0.0.1", isHttps() ? trustedTls() : LoopbackHttpServer::Tls {} };
        ASSERT_TRUE (fresh.start());
        fresh.serve ("/a.zip", c.response);

        DownloadRun run;
        const auto opener = std::make_shared<WaitingOpener>();
        auto thread = std::make_unique<DownloadAndInstallThread>();
        prepare (*thread, run, downloads());
        thread->setInstallerOpener (opener);
        // The digest of the served body, so a download that completes passes the check and the run
        // can reach unpacking and opening.
        thread->setDownload (juce::URL (fresh.baseAddress() + "a.zip"), sha256Of (c.moment == Moment::opening ? zip : c.response.body));
        thread->start();

        // True once the case's moment has come: the request logged, the download or unzip progress
        // reported, or the opener entered.
        const auto reached = [&] {
            const auto said = [&] (const char* text) {
                return std::any_of (run.progress.begin(), run.progress.end(), [&] (auto& p) { return p.first == text; });
            };

            switch (c.moment)
            {
                case Moment::requested:   return ! fresh.getRequests().empty();
                case Moment::downloading: return said ("Downloading");
                case Moment::unpacking:   return said ("Unzipping");
                case Moment::opening:     return opener->called.load();
            }

            // Every enum value returns inside the switch; this only satisfies compilers that want
            // a return after it.
            return false;
        };

        ASSERT_TRUE (pumpUntil (reached));

        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        // Destroying the thread is the quit: it must stop whichever step is running and clean up.
        thread.reset();
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        // The time the quit took goes into the test's XML report and onto the console.
        RecordProperty (juce::String (c.what).replace (" ", "_").toStdString() + "_quit_ms", (int) tookMs);
        std::cout << "[ quit ] " << c.what << ": " << tookMs << " ms" << std::endl;

        drainMessages();
        // A quit shows no error and does not run the quit action.
        EXPECT_TRUE (run.finished.empty()) << "a quit is no error to show";
        EXPECT_EQ (run.quits, 0);
        // Nothing is left in Downloads, partial or unpacked.
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing left behind";
    }
}

// Names the two instances after their scheme, as in
// Loopback/UpdateNetworkTest.CancelStopsTheDownloadAndSaysSo/https.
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

        // Needs both the trusted and the untrusted certificate.
        if (! trustedTls().isEnabled() || ! untrustedTls().isEnabled())
            GTEST_SKIP() << needsTestCa;
    }
};

TEST_F (UpdateHttpsTrustTest, CertificatesNotTrustedOrNotForTheHostAreRefused)
{
    const auto zip = makeZip ({ { "Ostra.deb", "installer", {} } }, scratch());

    // An unsigned index pointing at the server's own archive.
    const auto serveRelease = [&] (LoopbackHttpServer& s) {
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
    // The trusted server works end to end first, so the failures below come from the certificates
    // alone.
    EXPECT_EQ (checker.check().state, 0);
    const auto run = download (trusted.baseAddress() + "a.zip", sha256Of (zip), downloads());
    EXPECT_TRUE (run.finished.empty());
    EXPECT_EQ (run.opened.size(), 1u);
    ASSERT_EQ (trusted.getRequests().size(), 2u);
    // Empties Downloads so the refused cases can be counted from zero.
    downloads().deleteRecursively();

    struct Case
    {
        const char* what;
        juce::String address;
        LoopbackHttpServer::Tls tls;
    };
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
        // A refused certificate reads as a failed download, with the same sentence as a lost
        // connection.
        EXPECT_EQ (refused.finished[0].second, "The download failed. Are you still connected to the Internet?");
        EXPECT_TRUE (refused.opened.empty());
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        // The client hung up during the handshake, or right after it once it
        // had checked the name: no request was ever sent.
        EXPECT_TRUE (server.getRequests().empty());
    }
}
