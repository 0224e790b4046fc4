#include "VevudizavidBindings.h"

#include <cmath>
#include <limits>

namespace
{
    // The settings store, the OSC input and the MIDI manager are made once per
    // process, so a second session, even after the first is gone, is refused.
    std::atomic<bool> sessionCreated { false };

    // width / scale can leave the range of int for a tiny scale.
    int truncateToInt (double value) noexcept
    {
        constexpr auto largest = (double) std::numeric_limits<int>::max();
        return (int) juce::jlimit (-largest, largest, value);
    }
}

VevudizavidCoreIntf* VevudizavidBindings::create()
{
    if (sessionCreated.exchange (true))
        return nullptr;

    return new VevudizavidBindings();
}

VevudizavidBindings::VevudizavidBindings()
    : session (std::make_unique<VevudizavidImpl>())
{
}

VevudizavidBindings::~VevudizavidBindings() = default;

VevudizavidResult VevudizavidBindings::QueryInterface (const VevudizavidGuid& riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;

    if (riid != IID_VevudizavidCoreIntf && riid != IID_VevudizavidUnknown)
        return E_NOINTERFACE;

    *out = static_cast<VevudizavidCoreIntf*> (this);
    AddRef();
    return S_OK;
}

std::uint32_t VevudizavidBindings::AddRef()
{
    return refCount.fetch_add (1) + 1;
}

std::uint32_t VevudizavidBindings::Release()
{
    const auto count = refCount.fetch_sub (1) - 1;

    // The session first, then the GUI layer, then the memory: member order.
    if (count == 0)
        delete this;

    return count;
}

VevudizavidResult VevudizavidBindings::openWindow (void* parent, int type, void** out)
{
    if (parent == nullptr || out == nullptr)
        return E_POINTER;

    *out = session->showWindow (parent, type);
    return S_OK;
}

VevudizavidResult VevudizavidBindings::closeWindow (int type)
{
    session->hideWindow (type);
    return S_OK;
}

VevudizavidResult VevudizavidBindings::setWindowSize (int width, int height, int type, double scale)
{
    auto* component = session->getWindowComponent (type);

    // A zero, negative or undefined scale would divide the whole desktop by it.
    if (component == nullptr || ! std::isfinite (scale) || scale <= 0.0)
        return S_OK;

    if (scale != 1.0)
    {
        auto& desktop = juce::Desktop::getInstance();

        if (! juce::approximatelyEqual (desktop.getGlobalScaleFactor(), (float) scale))
            desktop.setGlobalScaleFactor ((float) scale);

        width = truncateToInt (width / scale);
        height = truncateToInt (height / scale);
    }

    component->setSize (width, height);
    return S_OK;
}

VevudizavidResult VevudizavidBindings::setLinkEnabled (int enabled)
{
    // Off also drops the peer-count handler before Link stops.
    session->setLinkEnabled (enabled == 1);
    return S_OK;
}
