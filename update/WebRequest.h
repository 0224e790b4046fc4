#pragma once

#include "GuardedRequest.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Fetches one address with a POST request on its own thread, "WebRequest",
    and hands (success, response text) to its handler; on failure the text
    is "Could not connect to url". Only allowed addresses are contacted (see
    UpdateServer::isAllowedAddress).

    Threads: fetch [message thread]; the handler is called on the request
    thread and must post what it does.
*/
class WebRequest final : public juce::Thread
{
public:
    using Handler = std::function<void (bool success, const juce::String& text)>;

    WebRequest();
    ~WebRequest() override;

    /** Starts a request unless one is running. */
    void fetch (const juce::String& address, Handler handler);

    void run() override;

    static constexpr const char* failureText = "Could not connect to url";

private:
    GuardedRequest request;
    juce::String address;
    Handler handler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebRequest)
};
