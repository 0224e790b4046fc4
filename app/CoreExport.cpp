// The library's two entry points, the only symbols it exports.
#include "VevudizavidBindings.h"

extern "C" VevudizavidCoreIntf* CreateVevudizavidCore()
{
    // No exception may cross into a host that may not even be C++.
    try
    {
        return VevudizavidBindings::create();
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" VevudizavidResult OstraRunMessageLoopFor (int milliseconds)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return S_FALSE;

    // A negative time would run the loop until the process quits.
    messageManager->runDispatchLoopUntil (juce::jmax (0, milliseconds));
    return S_OK;
}
