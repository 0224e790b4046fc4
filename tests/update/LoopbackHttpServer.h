#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

/** A small HTTP/1.1 server on a loopback address, for the updater's tests:
    it answers each path with a canned response and records every request.
    One connection at a time, closed after each response.

    With a certificate and key it speaks HTTPS instead (TLS through OpenSSL,
    in process), so the same tests can run against the program's real TLS
    client; whether that client trusts the certificate is up to the test's
    environment (see with-test-ca.sh). A client that refuses the certificate
    leaves no request behind. */
class LoopbackHttpServer final : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::StringPairArray headers;
        bool sendLength = true;           // false: the body ends when the connection closes
        int stallAfterBytes = -1;         // >= 0: send that much of the body, then hang until stopped
        bool endless = false;             // send the body over and over until the client hangs up
        juce::int64 announcedLength = -1; // >= 0: the Content-Length sent, whatever the body is
        bool stallBeforeAnswer = false;   // read the request, then answer nothing until stopped
    };

    struct Request
    {
        juce::String method, path;
        juce::StringPairArray headers;
    };

    /** PEM files; both empty: plain HTTP. */
    struct Tls
    {
        juce::File certificate, privateKey;

        bool isEnabled() const { return certificate != juce::File() || privateKey != juce::File(); }
    };

    explicit LoopbackHttpServer (const juce::String& address = "127.0.0.1", Tls tls = {});
    ~LoopbackHttpServer() override;

    /** Listens on an ephemeral port of the address; false when it can't, or
        when the certificate and key can't be loaded. */
    bool start();
    int getPort() const noexcept { return port; }

    /** "http://address:port/", or "https://..." with TLS. */
    juce::String baseAddress() const;

    void serve (const juce::String& path, Response response);
    void serveText (const juce::String& path, const juce::String& text, int status = 200);
    void serveData (const juce::String& path, const juce::MemoryBlock& data);
    void redirect (const juce::String& path, const juce::String& location);

    std::vector<Request> getRequests() const;

private:
    struct TlsContext;
    class Connection;

    void run() override;
    void answer (Connection& connection);

    juce::String address;
    Tls tls;
    std::unique_ptr<TlsContext> tlsContext;
    juce::StreamingSocket listener;
    int port = 0;
    mutable juce::CriticalSection lock;
    std::map<juce::String, Response> responses;
    std::vector<Request> requests;
};
