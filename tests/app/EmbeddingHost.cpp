// A host program for the embedding library, as a third party would write one:
// it knows only the public header, loads libostra-core at run time, puts the
// session's windows into an X11 window of its own on an Xvfb it starts itself,
// and watches the session's sockets from outside.
//
// One session per process: every test shares the one the host creates, the
// last test releases it, and main releases it if that test did not run.
#include "VevudizavidCoreIntf.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, True, False) would break its templates.
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int oscPort = 3334;            // the session's OSC input
    constexpr int linkDiscoveryPort = 20808; // Link's multicast discovery

    //==========================================================================
    /** Xvfb on a display number it picks itself, DISPLAY set while it runs. */
    class Xvfb final
    {
    public:
        Xvfb()
        {
            int fds[2];

            if (::pipe (fds) != 0)
                return;

            pid = ::fork();

            if (pid == 0)
            {
                // Gone with the host, even when a test crashes it.
                ::prctl (PR_SET_PDEATHSIG, SIGTERM);
                ::close (fds[0]);
                const auto fd = std::to_string (fds[1]);
                const auto devNull = ::open ("/dev/null", O_RDWR);
                ::dup2 (devNull, 1);
                ::dup2 (devNull, 2);
                ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                          "-nolisten", "tcp", (char*) nullptr);
                ::_exit (127);
            }

            ::close (fds[1]);

            // Xvfb writes the display number once it accepts clients.
            std::string number;
            pollfd p { fds[0], POLLIN, 0 };

            while (number.find ('\n') == std::string::npos && ::poll (&p, 1, 10000) > 0)
            {
                char buffer[32];
                const auto n = ::read (fds[0], buffer, sizeof (buffer));

                if (n <= 0)
                    break;

                number.append (buffer, (size_t) n);
            }

            ::close (fds[0]);
            number = number.substr (0, number.find ('\n'));

            if (! number.empty() && number.find_first_not_of ("0123456789") == std::string::npos)
            {
                display = ":" + number;
                ::setenv ("DISPLAY", display.c_str(), 1);
            }
        }

        ~Xvfb()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                ::waitpid (pid, nullptr, 0);
            }
        }

        bool isRunning() const { return ! display.empty(); }

    private:
        pid_t pid = -1;
        std::string display;
    };

    //==========================================================================
    int ignoreXErrors (Display*, XErrorEvent*)
    {
        // A window the library destroys between our query and our look at it.
        return 0;
    }

    std::set<Window> childrenOf (Display* display, Window window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::set<Window> result;

        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            result.insert (children, children + count);
            XFree (children);
        }

        return result;
    }

    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };

    Geometry geometryOf (Display* display, Window window)
    {
        XWindowAttributes attributes {};
        Geometry g;

        if (XGetWindowAttributes (display, window, &attributes) != 0)
            g = { attributes.x, attributes.y, attributes.width, attributes.height, attributes.map_state == IsViewable };

        return g;
    }

    Window asWindow (void* handle) { return (Window) reinterpret_cast<std::uintptr_t> (handle); }
    void* asHandle (Window window) { return reinterpret_cast<void*> ((std::uintptr_t) window); }

    //==========================================================================
    /** Whether some UDP socket of this network namespace is bound to `port`. */
    bool udpPortInUse (int port)
    {
        for (const auto* path : { "/proc/net/udp", "/proc/net/udp6" })
        {
            std::ifstream table (path);
            std::string line;
            std::getline (table, line); // the heading

            while (std::getline (table, line))
            {
                std::istringstream fields (line);
                std::string slot, local;
                fields >> slot >> local;

                const auto colon = local.rfind (':');

                if (colon != std::string::npos && std::stoi (local.substr (colon + 1), nullptr, 16) == port)
                    return true;
            }
        }

        return false;
    }

    /** Binds the port as any other program would, without sharing it. */
    bool canBindUdp (int port)
    {
        const auto fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((std::uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        const auto bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        ::close (fd);
        return bound;
    }

    //==========================================================================
    /** Everything a host has: its display, its own window, the library and the
        session. Made once per process, before any test. */
    struct Host
    {
        std::string home;
        void* library = nullptr;
        CreateVevudizavidCoreFunction create = nullptr;
        OstraRunMessageLoopForFunction runMessageLoopFor = nullptr;

        Display* display = nullptr;
        Window parent = 0;
        std::set<Window> rootChildrenBeforeSession;

        VevudizavidCoreIntf* core = nullptr;
        bool released = false;

        /** Runs the session's message loop until `done` holds or ten seconds pass. */
        bool pumpUntil (const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            while (! done())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;

                runMessageLoopFor (20);
                XSync (display, False);
            }

            return true;
        }

        Geometry geometry (void* handle)
        {
            XSync (display, False);
            return geometryOf (display, asWindow (handle));
        }

        bool isChildOfParent (void* handle)
        {
            return childrenOf (display, parent).count (asWindow (handle)) > 0;
        }
    };

    Host host;

    //==========================================================================
    class EmbeddingHost : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_FALSE (host.released) << "the session was released by an earlier test";
            ASSERT_NE (host.core, nullptr);
        }

        void TearDown() override
        {
            // Every test gives back the references it took.
            if (! host.released && host.core != nullptr)
            {
                EXPECT_EQ (host.core->AddRef(), 2u);
                EXPECT_EQ (host.core->Release(), 1u);
            }
        }

        VevudizavidCoreIntf& core() { return *host.core; }
    };

    //==========================================================================
    TEST_F (EmbeddingHost, QueryInterfaceAnswersBothIdentifiersAndCountsReferences)
    {
        for (const auto& id : { IID_VevudizavidCoreIntf, IID_VevudizavidUnknown })
        {
            void* out = nullptr;
            EXPECT_EQ (core().QueryInterface (id, &out), S_OK);
            EXPECT_EQ (out, static_cast<void*> (host.core));
            EXPECT_EQ (core().Release(), 1u) << "the query raised the count to 2";
        }

        EXPECT_EQ (core().QueryInterface (IID_VevudizavidCoreIntf, nullptr), E_POINTER);

        // IClassFactory's identifier: close to IUnknown's, yet another interface.
        const VevudizavidGuid other { 0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
        auto sentinel = 0;
        void* out = &sentinel;
        EXPECT_EQ (core().QueryInterface (other, &out), E_NOINTERFACE);
        EXPECT_EQ (out, &sentinel);

        EXPECT_EQ (core().AddRef(), 2u);
        EXPECT_EQ (core().AddRef(), 3u);
        EXPECT_EQ (core().Release(), 2u);
        EXPECT_EQ (core().Release(), 1u);
    }

    TEST_F (EmbeddingHost, ReferencesCountFromManyThreadsAtOnce)
    {
        // A count that loses an update either leaks the session or ends it
        // under the host's feet.
        constexpr int pairsPerThread = 1 << 18;
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int t = 0; t < 2; ++t)
        {
            threads.emplace_back ([&] {
                while (! go)
                    std::this_thread::yield();

                for (int i = 0; i < pairsPerThread; ++i)
                {
                    core().AddRef();
                    core().AddRef();
                    core().Release();
                    core().Release();
                }
            });
        }

        go = true;

        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (core().AddRef(), 2u);
        EXPECT_EQ (core().Release(), 1u);
    }

    TEST_F (EmbeddingHost, TheTableHasItsSlotsInOrder)
    {
        // A host in C calls slot n of the table with the object first.
        auto** table = *reinterpret_cast<void***> (host.core);
        auto* self = static_cast<void*> (host.core);

        using QueryInterfaceSlot = VevudizavidResult (*) (void*, const VevudizavidGuid*, void**);
        using CountSlot = std::uint32_t (*) (void*);
        using OpenWindowSlot = VevudizavidResult (*) (void*, void*, int, void**);
        using IntSlot = VevudizavidResult (*) (void*, int);
        using SizeSlot = VevudizavidResult (*) (void*, int, int, int, double);

        void* out = nullptr;
        EXPECT_EQ (reinterpret_cast<QueryInterfaceSlot> (table[0]) (self, &IID_VevudizavidUnknown, &out), S_OK);
        EXPECT_EQ (out, self);
        EXPECT_EQ (reinterpret_cast<CountSlot> (table[1]) (self), 3u);
        EXPECT_EQ (reinterpret_cast<CountSlot> (table[2]) (self), 2u);
        EXPECT_EQ (reinterpret_cast<CountSlot> (table[2]) (self), 1u);

        void* handle = nullptr;
        EXPECT_EQ (reinterpret_cast<OpenWindowSlot> (table[3]) (self, nullptr, 0, &handle), E_POINTER);
        ASSERT_EQ (reinterpret_cast<OpenWindowSlot> (table[3]) (self, asHandle (host.parent), 0, &handle), S_OK);
        ASSERT_NE (handle, nullptr);

        // Slot 5 sizes (at scale 2: 400 by 300 pixels on the screen whatever
        // the scale was), slot 4 closes, slot 6 switches Link.
        EXPECT_EQ (reinterpret_cast<SizeSlot> (table[5]) (self, 400, 300, 0, 2.0), S_OK);
        EXPECT_TRUE (host.pumpUntil ([&] { auto g = host.geometry (handle); return g.width == 400 && g.height == 300; }));

        EXPECT_EQ (reinterpret_cast<IntSlot> (table[4]) (self, 0), S_OK);
        EXPECT_TRUE (host.pumpUntil ([&] { return ! host.isChildOfParent (handle); }));

        EXPECT_EQ (reinterpret_cast<IntSlot> (table[6]) (self, 0), S_OK);
        EXPECT_TRUE (host.pumpUntil ([] { return ! udpPortInUse (linkDiscoveryPort); }));
        EXPECT_EQ (reinterpret_cast<IntSlot> (table[6]) (self, 1), S_OK);
        EXPECT_TRUE (host.pumpUntil ([] { return udpPortInUse (linkDiscoveryPort); }));
    }

    TEST_F (EmbeddingHost, WindowsOpenInsideTheParentAndCloseAgain)
    {
        for (const auto type : { 0, 1, 2 })
        {
            SCOPED_TRACE ("window type " + std::to_string (type));

            void* handle = nullptr;
            ASSERT_EQ (core().openWindow (asHandle (host.parent), type, &handle), S_OK);
            ASSERT_NE (handle, nullptr);

            EXPECT_TRUE (host.isChildOfParent (handle));
            EXPECT_TRUE (host.pumpUntil ([&] { return host.geometry (handle).viewable; }));

            // Closed, the window leaves the parent; the session keeps the
            // content and opens it again in a new native window.
            EXPECT_EQ (core().closeWindow (type), S_OK);
            EXPECT_TRUE (host.pumpUntil ([&] { return ! host.isChildOfParent (handle); }));

            void* again = nullptr;
            ASSERT_EQ (core().openWindow (asHandle (host.parent), type, &again), S_OK);
            ASSERT_NE (again, nullptr);
            EXPECT_TRUE (host.isChildOfParent (again));
            EXPECT_TRUE (host.pumpUntil ([&] { return host.geometry (again).viewable; }));

            EXPECT_EQ (core().closeWindow (type), S_OK);
            EXPECT_TRUE (host.pumpUntil ([&] { return ! host.isChildOfParent (again); }));
        }
    }

    TEST_F (EmbeddingHost, WindowCallsRefuseNullPointersAndIgnoreUnknownTypes)
    {
        const auto before = childrenOf (host.display, host.parent);
        auto sentinel = 0;
        void* handle = &sentinel;

        EXPECT_EQ (core().openWindow (nullptr, 0, &handle), E_POINTER);
        EXPECT_EQ (handle, &sentinel);
        EXPECT_EQ (core().openWindow (asHandle (host.parent), 0, nullptr), E_POINTER);

        EXPECT_EQ (core().openWindow (asHandle (host.parent), 3, &handle), S_OK);
        EXPECT_EQ (handle, nullptr);
        EXPECT_EQ (core().openWindow (asHandle (host.parent), -1, &handle), S_OK);
        EXPECT_EQ (handle, nullptr);
        EXPECT_EQ (core().closeWindow (3), S_OK);
        EXPECT_EQ (core().setWindowSize (400, 400, 3, 2.0), S_OK);

        host.runMessageLoopFor (100);
        EXPECT_EQ (childrenOf (host.display, host.parent), before) << "no window opened or closed";
    }

    TEST_F (EmbeddingHost, WindowSizeFollowsTheGlobalScale)
    {
        void* handle = nullptr;
        ASSERT_EQ (core().openWindow (asHandle (host.parent), 0, &handle), S_OK);
        ASSERT_NE (handle, nullptr);

        // The screen is at scale 1, so the X window shows the component's
        // size times the global scale.
        struct Case
        {
            int width, height;
            double scale;
            int screenWidth, screenHeight;
            const char* what;
        };

        const Case cases[] = {
            { 400, 400, 2.0, 400, 400, "scale 2: a 200 by 200 component" },
            { 301, 201, 2.0, 300, 200, "150.5 by 100.5 truncates to 150 by 100" },
            { 150, 100, 1.0, 300, 200, "exactly 1.0 leaves the global scale at 2" },
            { 300, 240, 1.5, 300, 240, "1.5 replaces 2: 200 by 160 at 1.5" },
            { 500, 500, 0.0, 300, 240, "a scale of 0 changes nothing" },
            { 500, 500, -2.0, 300, 240, "nor does a negative one" },
            { 600, 480, 2.0, 600, 480, "back at 2: 300 by 240" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (core().setWindowSize (c.width, c.height, 0, c.scale), S_OK);
            EXPECT_TRUE (host.pumpUntil ([&] {
                const auto g = host.geometry (handle);
                return g.width == c.screenWidth && g.height == c.screenHeight;
            }));

            const auto g = host.geometry (handle);
            EXPECT_EQ (g.width, c.screenWidth);
            EXPECT_EQ (g.height, c.screenHeight);
        }

        // Sizing keeps the position (at an unchanged scale).
        const auto before = host.geometry (handle);
        EXPECT_EQ (core().setWindowSize (300, 200, 0, 1.0), S_OK);
        EXPECT_TRUE (host.pumpUntil ([&] { return host.geometry (handle).width == 600; }));
        const auto after = host.geometry (handle);
        EXPECT_EQ (after.x, before.x);
        EXPECT_EQ (after.y, before.y);
        EXPECT_EQ (after.height, 400);

        EXPECT_EQ (core().closeWindow (0), S_OK);
        EXPECT_TRUE (host.pumpUntil ([&] { return ! host.isChildOfParent (handle); }));
    }

    TEST_F (EmbeddingHost, LinkIsOnOnlyForOne)
    {
        // Nothing stored: the session joined Link at start.
        EXPECT_TRUE (host.pumpUntil ([] { return udpPortInUse (linkDiscoveryPort); }));

        for (const auto value : { 2, 1, 0, 1, -1, 1 })
        {
            SCOPED_TRACE ("setLinkEnabled (" + std::to_string (value) + ")");
            EXPECT_EQ (core().setLinkEnabled (value), S_OK);
            const auto on = value == 1;
            EXPECT_TRUE (host.pumpUntil ([on] { return udpPortInUse (linkDiscoveryPort) == on; }));
        }
    }

    TEST_F (EmbeddingHost, OneSessionPerProcess)
    {
        EXPECT_EQ (host.create(), nullptr);
        EXPECT_EQ (host.runMessageLoopFor (0), S_OK) << "the first session still runs";
    }

    // Last: it ends the process's session.
    TEST_F (EmbeddingHost, TheLastReleaseEndsTheSessionAndTheGuiLayer)
    {
        void* handle = nullptr;
        ASSERT_EQ (core().openWindow (asHandle (host.parent), 0, &handle), S_OK);
        ASSERT_NE (handle, nullptr);
        EXPECT_EQ (core().setLinkEnabled (1), S_OK);
        EXPECT_TRUE (host.pumpUntil ([] { return udpPortInUse (linkDiscoveryPort); }));

        // While the session runs, the OSC port is taken and the library has
        // windows of its own on the screen.
        EXPECT_FALSE (canBindUdp (oscPort));
        EXPECT_NE (childrenOf (host.display, DefaultRootWindow (host.display)), host.rootChildrenBeforeSession);

        EXPECT_EQ (core().AddRef(), 2u);
        EXPECT_EQ (core().Release(), 1u);
        EXPECT_EQ (core().Release(), 0u);
        host.released = true;

        EXPECT_TRUE (canBindUdp (oscPort));
        EXPECT_FALSE (udpPortInUse (linkDiscoveryPort));
        EXPECT_FALSE (host.isChildOfParent (handle));
        EXPECT_EQ (host.runMessageLoopFor (0), S_FALSE) << "the message loop is gone with the GUI layer";

        // The library's connection to the X server is closed, taking its
        // hidden windows with it.
        XSync (host.display, False);
        EXPECT_EQ (childrenOf (host.display, DefaultRootWindow (host.display)), host.rootChildrenBeforeSession);

        EXPECT_EQ (host.create(), nullptr) << "not even after the first is gone";
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // The last test ends the session, so the tests keep their order.
    GTEST_FLAG_SET (shuffle, false);

    // Listing the tests (CTest's discovery at build time) needs no session.
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    // A settings file of our own, so no stored value turns Link off.
    char homeTemplate[] = "/tmp/ostra-embedding-XXXXXX";

    if (::mkdtemp (homeTemplate) == nullptr)
        return 1;

    host.home = homeTemplate;
    ::setenv ("HOME", host.home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (host.home + "/.config").c_str(), 1);

    int result = 1;
    {
        Xvfb xvfb;

        if (! xvfb.isRunning())
        {
            std::fprintf (stderr, "Xvfb did not start\n");
            return 1;
        }

        host.display = XOpenDisplay (nullptr);

        if (host.display == nullptr)
        {
            std::fprintf (stderr, "cannot open the display\n");
            return 1;
        }

        XSetErrorHandler (ignoreXErrors);
        host.parent = XCreateSimpleWindow (host.display, DefaultRootWindow (host.display), 0, 0, 1000, 700, 0, 0, 0);
        XMapWindow (host.display, host.parent);
        XSync (host.display, False);
        host.rootChildrenBeforeSession = childrenOf (host.display, DefaultRootWindow (host.display));

        host.library = ::dlopen (OSTRA_CORE_PATH, RTLD_NOW | RTLD_LOCAL);

        if (host.library == nullptr)
        {
            std::fprintf (stderr, "cannot load %s: %s\n", OSTRA_CORE_PATH, ::dlerror());
            return 1;
        }

        host.create = reinterpret_cast<CreateVevudizavidCoreFunction> (::dlsym (host.library, "CreateVevudizavidCore"));
        host.runMessageLoopFor = reinterpret_cast<OstraRunMessageLoopForFunction> (::dlsym (host.library, "OstraRunMessageLoopFor"));

        if (host.create == nullptr || host.runMessageLoopFor == nullptr)
        {
            std::fprintf (stderr, "the library lacks its entry points\n");
            return 1;
        }

        host.core = host.create();

        if (host.core == nullptr)
        {
            std::fprintf (stderr, "CreateVevudizavidCore returned null\n");
            return 1;
        }

        result = RUN_ALL_TESTS();

        // A run of some of the tests leaves the session to us; it must go
        // while the X server is still there.
        if (! host.released)
            while (host.core->Release() > 0)
            {
            }

        ::dlclose (host.library);
        XDestroyWindow (host.display, host.parent);
        XCloseDisplay (host.display);
    }

    std::filesystem::remove_all (host.home);
    return result;
}
