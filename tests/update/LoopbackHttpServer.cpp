/*
 * Serves canned HTTP or HTTPS responses on a loopback address for the updater tests. start loads
 * the certificate and key into an OpenSSL context when TLS is asked for, binds the listener to a
 * free port and starts the server thread; run then accepts one connection at a time, wraps it in a
 * Connection that sets timeouts and does the handshake, and hands it to answer. answer reads one
 * request up to its Content-Length, records it, looks up the response registered for its path and
 * writes it, stalling or repeating the body as the response's flags ask. The test thread and the
 * server thread share the response map and the request log, which are only touched under the lock.
 */
#include "LoopbackHttpServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <csignal>

// Owns the OpenSSL server context for the server's lifetime; SSL_CTX_free accepts a null context,
// so a failed SSL_CTX_new needs no special case.
struct LoopbackHttpServer::TlsContext
{
    ~TlsContext() { SSL_CTX_free (context); }

    SSL_CTX* context = nullptr;
};

/** One accepted connection, plain or TLS; a failed handshake leaves it closed. */
class LoopbackHttpServer::Connection
{
public:
    // Holds the accepted socket by reference; run keeps that socket alive for the whole life of
    // the Connection.
    Connection (juce::StreamingSocket& s, SSL_CTX* context)
        : socket (s)
    {
        // A client that stops halfway through a handshake or a record must
        // not hold the server (and the test) forever.
        const timeval limit { 5, 0 };
        // A read or write that blocks longer than 5 s fails instead of waiting forever.
        setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));

        if (context == nullptr)
            return;

        // OpenSSL reads and writes the socket itself, blocking within those limits.
        const auto fd = socket.getRawSocketHandle();
        // Clears the non-blocking flag so SSL_accept, SSL_read and SSL_write wait for data up to
        // the timeouts instead of failing at once when nothing has arrived yet; plain connections
        // keep their mode and rely on the retry loop in write.
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL, 0) & ~O_NONBLOCK);

        ssl = SSL_new (context);

        // A client that does not trust the certificate aborts here.
        if (ssl == nullptr || SSL_set_fd (ssl, socket.getRawSocketHandle()) != 1 || SSL_accept (ssl) != 1)
        {
            // SSL_free accepts null, so this also covers a failed SSL_new; closing the socket
            // makes isOpen false, so run never calls answer for this connection.
            SSL_free (ssl);
            ssl = nullptr;
            ERR_clear_error();
            socket.close();
        }
    }

    ~Connection() { close(); }

    bool isOpen() const { return socket.isConnected(); }

    bool waitUntilReadable (int timeoutMs)
    {
        // Decrypted bytes may already wait inside OpenSSL with nothing left on the socket.
        if (ssl != nullptr && SSL_pending (ssl) > 0)
            return true;

        // waitUntilReady gives 1 when readable, 0 on timeout and -1 on error; only 1 counts.
        return socket.waitUntilReady (true, timeoutMs) == 1;
    }

    int read (char* buffer, int size)
    {
        // Either path returns 0 or less when the client has closed or failed, which answer takes
        // as the end of the request.
        return ssl != nullptr ? SSL_read (ssl, buffer, size) : socket.read (buffer, size, false);
    }

    // The bytes written, or -1 once the client has gone.
    int write (const void* data, int size)
    {
        // Nothing to send counts as nothing sent; answer only repeats a body that is not empty.
        if (size <= 0)
            return 0;

        // The socket may take less than asked (or nothing for a moment) when the
        // client reads slowly; a large body goes out in pieces.
        auto* bytes = static_cast<const char*> (data);
        auto left = size;

        // idle counts retries in a row without progress, each waiting up to 20 ms, so a client
        // that takes nothing for about 500 * 20 ms = 10 s is given up on; any byte written resets
        // it.
        for (int idle = 0; left > 0 && idle < 500;)
        {
            const auto n = ssl != nullptr ? SSL_write (ssl, bytes, left) : socket.write (bytes, left);

            if (n > 0)
            {
                bytes += n;
                left -= n;
                idle = 0;
                continue;
            }

            // With TLS only a want-write result is worth retrying; on a plain socket only the
            // would-block and interrupted errors are.
            const auto retry = ssl != nullptr ? (SSL_get_error (ssl, n) == SSL_ERROR_WANT_WRITE) : (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            ERR_clear_error();

            // Also gives up once the thread is asked to stop, so the destructor's stopThread is
            // not held by a client that stopped reading.
            if (! retry || juce::Thread::currentThreadShouldExit())
                return -1;

            socket.waitUntilReady (false, 20);
            ++idle;
        }

        // A partial write counts as failure, which ends the endless loop in answer.
        return left == 0 ? size : -1;
    }

    void close()
    {
        // Called by answer and again by the destructor; the second call finds ssl null and only
        // closes the socket once more.
        if (ssl != nullptr)
        {
            // close_notify, so a body without a length ends cleanly rather than truncated.
            SSL_shutdown (ssl);
            SSL_free (ssl);
            ssl = nullptr;
            ERR_clear_error();
        }

        socket.close();
    }

private:
    juce::StreamingSocket& socket;
    SSL* ssl = nullptr;
};

LoopbackHttpServer::LoopbackHttpServer (const juce::String& a, Tls t)
    : juce::Thread ("LoopbackHttpServer"), address (a), tls (std::move (t))
{
}

bool LoopbackHttpServer::start()
{
    // Both sockets and OpenSSL write with plain send(), which raises SIGPIPE
    // when the client has already gone (as a cancelled download has).
    std::signal (SIGPIPE, SIG_IGN);

    // The context must load the chain and the key and they must match; any failure returns false
    // before anything listens.
    if (tls.isEnabled())
    {
        tlsContext = std::make_unique<TlsContext>();
        tlsContext->context = SSL_CTX_new (TLS_server_method());
        auto* context = tlsContext->context;

        if (context == nullptr
            || SSL_CTX_use_certificate_chain_file (context, tls.certificate.getFullPathName().toRawUTF8()) != 1
            || SSL_CTX_use_PrivateKey_file (context, tls.privateKey.getFullPathName().toRawUTF8(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_check_private_key (context) != 1)
        {
            // Empties OpenSSL's error queue so a later OpenSSL call in this process does not pick
            // up these errors.
            ERR_clear_error();
            return false;
        }
    }

    // Port 0 lets the system pick a free port, read back below.
    if (! listener.createListener (0, address))
        return false;

    // Read before the thread starts, so getPort and baseAddress are valid as soon as start returns
    // true.
    port = listener.getBoundPort();
    startThread();
    return true;
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The loops in run and answer check the exit flag between short waits, and blocking socket
    // calls end within the 5 s timeouts; the listener is closed after stopThread returns.
    signalThreadShouldExit();
    stopThread (10000);
    listener.close();
}

juce::String LoopbackHttpServer::baseAddress() const
{
    return juce::String (tls.isEnabled() ? "https" : "http") + "://" + address + ":" + juce::String (port) + "/";
}

void LoopbackHttpServer::serve (const juce::String& path, Response response)
{
    const juce::ScopedLock sl (lock);
    // Replaces any earlier response for the path; the server thread may be answering at the same
    // time, hence the lock.
    responses[path] = std::move (response);
}

void LoopbackHttpServer::serveText (const juce::String& path, const juce::String& text, int status)
{
    Response r;
    r.status = status;
    r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    serve (path, std::move (r));
}

void LoopbackHttpServer::serveData (const juce::String& path, const juce::MemoryBlock& data)
{
    Response r;
    r.body = data;
    serve (path, std::move (r));
}

void LoopbackHttpServer::redirect (const juce::String& path, const juce::String& location)
{
    Response r;
    // The body stays empty and sendLength true, so the reply carries Content-Length: 0 beside the
    // Location header.
    r.status = 302;
    r.headers.set ("Location", location);
    serve (path, std::move (r));
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    // A copy taken under the lock, so the caller can read it while the server keeps recording.
    return requests;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        // Polls 50 ms at a time so the loop sees the exit flag promptly even with no client.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        if (std::unique_ptr<juce::StreamingSocket> socket { listener.waitForNextConnection() })
        {
            // The handshake runs here, on the server thread, so a second client waits until this
            // connection is answered and closed.
            Connection connection (*socket, tlsContext != nullptr ? tlsContext->context : nullptr);

            if (connection.isOpen())
                answer (connection);
        }
    }
}

void LoopbackHttpServer::answer (Connection& connection)
{
    // Headers, then as much body as Content-Length says.
    juce::MemoryBlock received;
    char buffer[4096];
    int headerEnd = -1;
    int contentLength = 0;

    // Up to 200 rounds, and a round with nothing to read waits 50 ms, so a silent client is
    // dropped after about 10 s.
    for (int attempts = 0; attempts < 200 && ! threadShouldExit(); ++attempts)
    {
        // Stops once the header and the announced body are in: with the header ending at byte 120
        // and Content-Length 30, at 150 bytes.
        if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + contentLength)
            break;

        if (! connection.waitUntilReadable (50))
            continue;

        const auto n = connection.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        received.append (buffer, (size_t) n);

        if (headerEnd < 0)
        {
            // The whole buffer is searched again after each read until the blank line that ends
            // the headers shows up, so a header split over several reads is still found.
            const auto text = received.toString();
            const auto end = text.indexOf ("\r\n\r\n");

            if (end >= 0)
            {
                headerEnd = end + 4;
                // The header name is matched without regard to case; with no Content-Length the
                // empty rest reads as 0, so no body is waited for.
                const auto lengthLine = text.substring (0, end).fromFirstOccurrenceOf ("Content-Length:", false, true);
                contentLength = lengthLine.upToFirstOccurrenceOf ("\r\n", false, false).trim().getIntValue();
            }
        }
    }

    // A client that hangs up without asking (one that refused the
    // certificate after the handshake, say) made no request.
    if (headerEnd < 0)
        return;

    const auto lines = juce::StringArray::fromLines (received.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    // "GET /a.zip HTTP/1.1" splits into method, path and version; a short line leaves the missing
    // parts empty.
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});

    Request request;
    request.method = requestLine[0];
    request.path = requestLine[1];

    // Each header splits at its first colon; a repeated header keeps the last value.
    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    Response response;
    bool known = false;

    {
        // The lock covers only the log and the lookup; the response is copied so serve can change
        // the map while this reply is written.
        const juce::ScopedLock sl (lock);
        requests.push_back (request);

        if (const auto it = responses.find (request.path); it != responses.end())
        {
            response = it->second;
            known = true;
        }
    }

    // An unknown path gets a 404 with an empty body and a Content-Length of 0.
    if (! known)
        response.status = 404;

    // The request is already logged, so a test can wait for it in getRequests; the connection then
    // stays open and silent until the server stops.
    if (response.stallBeforeAnswer)
    {
        while (! threadShouldExit())
            wait (20);

        return;
    }

    juce::String head;
    // Every reply asks the client to close, matching the one request per connection that run
    // serves.
    head << "HTTP/1.1 " << response.status << (response.status == 200 ? " OK" : " Status") << "\r\n"
         << "Connection: close\r\n";

    // An announced length wins even when it differs from the body; an endless body, or sendLength
    // false, gets no length, so the body ends when the connection closes.
    if (response.announcedLength >= 0)
        head << "Content-Length: " << response.announcedLength << "\r\n";
    else if (response.sendLength && ! response.endless)
        head << "Content-Length: " << (int) response.body.getSize() << "\r\n";

    for (const auto& key : response.headers.getAllKeys())
        head << key << ": " << response.headers[key] << "\r\n";

    head << "\r\n";

    connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());

    // A 256 KB body with stallAfterBytes 32768 sends 32768 bytes; a stall value past the body's
    // size sends the whole body.
    const auto bodyBytes = response.stallAfterBytes >= 0 ? juce::jmin ((int) response.body.getSize(), response.stallAfterBytes)
                                                         : (int) response.body.getSize();
    connection.write (response.body.getData(), bodyBytes);

    // Until a write fails: the client has gone.
    while (response.endless && ! threadShouldExit() && bodyBytes > 0
           && connection.write (response.body.getData(), bodyBytes) == bodyBytes)
    {
    }

    // Holds the connection open after the partial body until the server stops, so the client sees
    // neither more data nor an end.
    if (response.stallAfterBytes >= 0)
        while (! threadShouldExit())
            wait (20);

    // With TLS this sends close_notify before the socket closes.
    connection.close();
}
