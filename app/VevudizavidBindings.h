#pragma once

#include "VevudizavidCoreIntf.h"
#include "VevudizavidImpl.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** The session behind the embedding interface: holds one use of the GUI layer
    for its whole life, owns the session and forwards the interface's calls
    to it.

    Threads:
    - create, QueryInterface, openWindow, closeWindow, setWindowSize,
      setLinkEnabled: [message thread], the thread that called create
    - AddRef, Release: [any thread, atomic]; the last Release runs the
      session's shut-down and belongs to the message thread
*/
class VevudizavidBindings final : public VevudizavidCoreIntf
{
public:
    /** The session with one reference, or null when this process has had one
        already: the settings store, the OSC input and the MIDI manager are
        made once per process. */
    static VevudizavidCoreIntf* create();

    VevudizavidResult QueryInterface (const VevudizavidGuid& riid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    VevudizavidResult openWindow (void* parent, int type, void** out) override;
    VevudizavidResult closeWindow (int type) override;
    VevudizavidResult setWindowSize (int width, int height, int type, double scale) override;
    VevudizavidResult setLinkEnabled (int enabled) override;

private:
    VevudizavidBindings();
    ~VevudizavidBindings();

    // First in, last out: the session starts after the GUI layer and is gone
    // before the layer may shut down. The count is JUCE's own, the same one
    // the application runner raises, so the layer goes only with its last user.
    juce::ScopedJuceInitialiser_GUI guiLayer;

    std::atomic<std::uint32_t> refCount { 1 };
    std::unique_ptr<VevudizavidImpl> session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VevudizavidBindings)
};
