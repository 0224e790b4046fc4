#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** A small HTTP/1.1 server on a loopback address, for the updater's tests:
    it answers each path with a canned response and records every request.
    One connection at a time, closed after each response. */
class LoopbackHttpServer final : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::StringPairArray headers;
        bool sendLength = true;        // false: the body ends when the connection closes
        int stallAfterBytes = -1;      // >= 0: send that much of the body, then hang until stopped
    };

    struct Request
    {
        juce::String method, path;
        juce::StringPairArray headers;
    };

    explicit LoopbackHttpServer (const juce::String& address = "127.0.0.1");
    ~LoopbackHttpServer() override;

    /** Listens on an ephemeral port of the address; false when it can't. */
    bool start();
    int getPort() const noexcept            { return port; }

    /** "http://address:port/" */
    juce::String baseAddress() const;

    void serve (const juce::String& path, Response response);
    void serveText (const juce::String& path, const juce::String& text, int status = 200);
    void serveData (const juce::String& path, const juce::MemoryBlock& data);
    void redirect (const juce::String& path, const juce::String& location);

    std::vector<Request> getRequests() const;

private:
    void run() override;
    void answer (juce::StreamingSocket& connection);

    juce::String address;
    juce::StreamingSocket listener;
    int port = 0;
    mutable juce::CriticalSection lock;
    std::map<juce::String, Response> responses;
    std::vector<Request> requests;
};
