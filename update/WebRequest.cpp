/*
 * Sends one POST on its own thread and passes success and the response text, or the fixed failure
 * text, to the handler; the destructor aborts a request in flight and waits for the thread.
 */
#include "WebRequest.h"

namespace
{
    // The server sends one short sentence.
    constexpr int maxResponseBytes = 64 * 1024;
}

WebRequest::WebRequest()
    : juce::Thread ("WebRequest")
{
}

WebRequest::~WebRequest()
{
    signalThreadShouldExit();
    request.cancel();
    waitForThreadToExit (-1);
}

void WebRequest::fetch (const juce::String& newAddress, Handler newHandler)
{
    // A call while a request runs is dropped with its address and handler, so the running
    // request's handler is the one that answers.
    if (isThreadRunning())
        return;

    address = newAddress;
    handler = std::move (newHandler);
    request.rearm();
    startThread();
}

void WebRequest::run()
{
    GuardedRequest::Options options;
    options.post = true;
    GuardedRequest::Outcome outcome;
    int status = 0;
    auto* stream = request.open (address, options, outcome, status);

    // Anything but 200 is an error page, not the message.
    const auto success = stream != nullptr && status == 200;
    const auto text = success ? GuardedRequest::readText (*stream, maxResponseBytes) : juce::String (failureText);
    request.close();

    // After a cancel the handler is not called, so an object being destroyed gets no callback.
    if (handler && ! threadShouldExit())
        handler (success, text);
}
