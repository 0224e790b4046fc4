#pragma once

/*  Ostra's embedding interface: a host program loads libostra-core, calls
    CreateVevudizavidCore once and gets a complete session (audio device,
    tracker, Link, OSC, MIDI, stored settings) behind a reference-counted
    interface. Through it the host places the session's windows inside its
    own, sizes them, switches Link on and off, and finally releases it.

    The table of functions is IUnknown-compatible: QueryInterface, AddRef and
    Release come first, in that order, followed by the functions of
    VevudizavidCoreIntf in the order declared here. No virtual destructor: it
    would take slots of its own. A host written in C can call through the
    table directly (slot n, `this` as the first argument).

    Native window handles are X11 window IDs (the `Window` of Xlib) cast to
    void*. The library opens its own connection to the X server named by
    DISPLAY; the host's parent window must live on that server.

    This header needs nothing but the C++17 standard library.

    Threads:
    - CreateVevudizavidCore: the calling thread becomes the session's message
      thread. Every later call except AddRef and Release belongs to it.
    - AddRef, Release: [any thread, atomic]. The Release that drops the last
      reference tears the session down and must come from the creating thread.
    - OstraRunMessageLoopFor: [creating thread]. The session's messages wait in
      a queue of the library's own that the host's event loop cannot see, so
      the host calls this regularly (every few milliseconds, e.g. from its own
      loop's timer): windows paint, timers run, OSC and MIDI messages arrive.
*/

#include <cstdint>

/** A 16-byte interface identifier with the layout of the component object
    model's GUID. */
struct VevudizavidGuid
{
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

static_assert (sizeof (VevudizavidGuid) == 16, "interface identifiers are 16 bytes");

inline bool operator== (const VevudizavidGuid& a, const VevudizavidGuid& b) noexcept
{
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;

    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
}

inline bool operator!= (const VevudizavidGuid& a, const VevudizavidGuid& b) noexcept { return ! (a == b); }

/** {00000000-0000-0000-C000-000000000046}, the identifier of IUnknown. */
inline constexpr VevudizavidGuid IID_VevudizavidUnknown { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

/** {C1A01B40-EDE0-44FF-93F8-B59396FF678D} */
inline constexpr VevudizavidGuid IID_VevudizavidCoreIntf { 0xC1A01B40, 0xEDE0, 0x44FF, { 0x93, 0xF8, 0xB5, 0x93, 0x96, 0xFF, 0x67, 0x8D } };

/** Result codes with the component object model's values. */
using VevudizavidResult = std::int32_t;

#ifndef S_OK
#define S_OK ((VevudizavidResult) 0)
#endif
#ifndef S_FALSE
#define S_FALSE ((VevudizavidResult) 1)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((VevudizavidResult) 0x80004002u)
#endif
#ifndef E_POINTER
#define E_POINTER ((VevudizavidResult) 0x80004003u)
#endif

/** The IUnknown part of the table: slots 0, 1 and 2. */
class VevudizavidUnknown
{
public:
    /** Slot 0. Null `out`: E_POINTER. IID_VevudizavidCoreIntf or
        IID_VevudizavidUnknown: the interface goes into `out`, one more
        reference, S_OK. Any other identifier: E_NOINTERFACE, `out` untouched. */
    virtual VevudizavidResult QueryInterface (const VevudizavidGuid& riid, void** out) = 0;

    /** Slot 1. One more reference; returns the new count. */
    virtual std::uint32_t AddRef() = 0;

    /** Slot 2. One reference less; returns the new count. At 0 the session is
        shut down (Link off, audio device closed, OSC port free) and the interface
        is gone. */
    virtual std::uint32_t Release() = 0;

protected:
    ~VevudizavidUnknown() = default;
};

/** The session as a host sees it: slots 3 to 6.

    Window types: 0 the beat display, 1 the preferences, 2 the audio file
    player. Any other type names no window: openWindow gives a null handle and
    the other window functions do nothing; all of them return S_OK. */
class VevudizavidCoreIntf : public VevudizavidUnknown
{
public:
    /** Slot 3. Puts the window of `type` inside the native window `parent`
        (title bar, close button, task bar entry), in front with the keyboard
        focus, centred, visible; its native handle goes into `out`.
        Null `parent` or null `out`: E_POINTER. */
    virtual VevudizavidResult openWindow (void* parent, int type, void** out) = 0;

    /** Slot 4. Takes the window of `type` off the screen; the session keeps
        its content, and a later openWindow shows it again with a new handle. */
    virtual VevudizavidResult closeWindow (int type) = 0;

    /** Slot 5. Sizes the window of `type`, keeping its position. A scale other
        than exactly 1.0 becomes the scale of every window of the session and
        the size is given in scaled pixels: width / scale by height / scale,
        truncated. A scale that is not a positive number changes nothing. */
    virtual VevudizavidResult setWindowSize (int width, int height, int type, double scale) = 0;

    /** Slot 6. 1 joins the Link session; any other value leaves it. */
    virtual VevudizavidResult setLinkEnabled (int enabled) = 0;

protected:
    ~VevudizavidCoreIntf() = default;
};

extern "C"
{
    /** Creates the session and returns its interface with one reference, or
        null when this process has had a session already (one per process,
        also after the last Release) or the session could not start. */
    __attribute__ ((visibility ("default"))) VevudizavidCoreIntf* CreateVevudizavidCore();

    /** Runs the session's message loop on the calling thread for about
        `milliseconds` (0: only what is pending), dispatching window, timer,
        OSC and MIDI messages. S_OK when it ran; S_FALSE when there is no
        session's message loop on this thread (no session yet, released, or
        another thread). */
    __attribute__ ((visibility ("default"))) VevudizavidResult OstraRunMessageLoopFor (int milliseconds);
}

/** For hosts that look the functions up with dlsym. */
using CreateVevudizavidCoreFunction = VevudizavidCoreIntf* (*) ();
using OstraRunMessageLoopForFunction = VevudizavidResult (*) (int);
