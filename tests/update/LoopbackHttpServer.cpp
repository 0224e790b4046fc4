#include "LoopbackHttpServer.h"

LoopbackHttpServer::LoopbackHttpServer (const juce::String& a)
    : juce::Thread ("LoopbackHttpServer"), address (a)
{
}

bool LoopbackHttpServer::start()
{
    if (! listener.createListener (0, address))
        return false;

    port = listener.getBoundPort();
    startThread();
    return true;
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    signalThreadShouldExit();
    stopThread (10000);
    listener.close();
}

juce::String LoopbackHttpServer::baseAddress() const
{
    return "http://" + address + ":" + juce::String (port) + "/";
}

void LoopbackHttpServer::serve (const juce::String& path, Response response)
{
    const juce::ScopedLock sl (lock);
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
    r.status = 302;
    r.headers.set ("Location", location);
    serve (path, std::move (r));
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
            answer (*connection);
    }
}

void LoopbackHttpServer::answer (juce::StreamingSocket& connection)
{
    // Headers, then as much body as Content-Length says.
    juce::MemoryBlock received;
    char buffer[4096];
    int headerEnd = -1;
    int contentLength = 0;

    for (int attempts = 0; attempts < 200 && ! threadShouldExit(); ++attempts)
    {
        if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + contentLength)
            break;

        if (connection.waitUntilReady (true, 50) != 1)
            continue;

        const auto n = connection.read (buffer, (int) sizeof (buffer), false);

        if (n <= 0)
            break;

        received.append (buffer, (size_t) n);

        if (headerEnd < 0)
        {
            const auto text = received.toString();
            const auto end = text.indexOf ("\r\n\r\n");

            if (end >= 0)
            {
                headerEnd = end + 4;
                const auto lengthLine = text.substring (0, end).fromFirstOccurrenceOf ("Content-Length:", false, true);
                contentLength = lengthLine.upToFirstOccurrenceOf ("\r\n", false, false).trim().getIntValue();
            }
        }
    }

    const auto lines = juce::StringArray::fromLines (received.toString().upToFirstOccurrenceOf ("\r\n\r\n", false, false));
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});

    Request request;
    request.method = requestLine[0];
    request.path = requestLine[1];

    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    Response response;
    bool known = false;

    {
        const juce::ScopedLock sl (lock);
        requests.push_back (request);

        if (const auto it = responses.find (request.path); it != responses.end())
        {
            response = it->second;
            known = true;
        }
    }

    if (! known)
        response.status = 404;

    juce::String head;
    head << "HTTP/1.1 " << response.status << (response.status == 200 ? " OK" : " Status") << "\r\n"
         << "Connection: close\r\n";

    if (response.sendLength)
        head << "Content-Length: " << (int) response.body.getSize() << "\r\n";

    for (const auto& key : response.headers.getAllKeys())
        head << key << ": " << response.headers[key] << "\r\n";

    head << "\r\n";

    connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());

    const auto bodyBytes = response.stallAfterBytes >= 0 ? juce::jmin ((int) response.body.getSize(), response.stallAfterBytes)
                                                         : (int) response.body.getSize();
    connection.write (response.body.getData(), bodyBytes);

    if (response.stallAfterBytes >= 0)
        while (! threadShouldExit())
            wait (20);

    connection.close();
}
