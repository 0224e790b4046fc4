#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** One of the manager's device roles (the control input, the feedback output,
    the clock output): the port open in it, and the device it lost when that
    was unplugged, so the same device is reopened when it comes back.

    Opening, following a chosen identifier and reconciling with a new device
    list all go through open() and close(), so the role's own steps (lights to
    rest on a new feedback output, a clock on a new clock output, the clock
    stopped before its port closes) run the same way on every path.

    Threads: [message thread] only.
*/
template <typename Port>
class MidiPortSlot final
{
public:
    using Opener = std::function<std::unique_ptr<Port> (const juce::String& identifier)>;

    /** opener: opens a device by identifier, null on failure. An unnamed port
        counts as a failure when refuseUnnamed is set (an output the system
        cannot describe is one nobody chose). */
    MidiPortSlot (Opener opener, bool refuseUnnamed)
        : openPort (std::move (opener)), refuseUnnamedPorts (refuseUnnamed)
    {
    }

    /** Called after a port opened here. */
    std::function<void (Port&)> onOpened;

    /** Called before the open port closes. */
    std::function<void()> onClosing;

    /** Closes what is open, then opens the device. */
    bool open (const juce::String& identifier)
    {
        close();
        port = openPort (identifier);

        if (port != nullptr && refuseUnnamedPorts && port->getInfo().name.isEmpty())
            port.reset();

        if (port == nullptr)
            return false;

        if (onOpened)
            onOpened (*port);

        return true;
    }

    void close()
    {
        if (port == nullptr)
            return;

        if (onClosing)
            onClosing();

        port.reset();
    }

    /** A chosen identifier: empty closes; the open device's own leaves it
        alone (and so a running clock); any other opens it. */
    void follow (const juce::String& identifier)
    {
        if (identifier.isEmpty())
            close();
        else if (port == nullptr || port->getInfo().identifier != identifier)
            open (identifier);
    }

    /** After the device list changed: an open device that left it is closed
        and remembered; a remembered device that is back is opened again.
        True when it was. */
    bool reconcile (const juce::Array<juce::MidiDeviceInfo>& available)
    {
        if (port != nullptr)
        {
            const auto info = port->getInfo();

            if (! available.contains (info))
            {
                lost = info;
                close();
            }
        }
        else if (lost.identifier.isNotEmpty() && available.contains (lost))
        {
            if (open (lost.identifier))
            {
                lost = {};
                return true;
            }
        }

        return false;
    }

    Port* get() const noexcept { return port.get(); }

    juce::String getName (const char* none) const
    {
        return port != nullptr ? port->getInfo().name : juce::String (none);
    }

    juce::String getIdentifier() const
    {
        return port != nullptr ? port->getInfo().identifier : juce::String();
    }

private:
    Opener openPort;
    bool refuseUnnamedPorts;
    std::unique_ptr<Port> port;
    juce::MidiDeviceInfo lost;

    JUCE_DECLARE_NON_COPYABLE (MidiPortSlot)
};
