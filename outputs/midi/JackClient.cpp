#include "JackClient.h"

#include <thread>

namespace
{
    // [message thread] The client everybody shares while somebody holds it.
    std::weak_ptr<JackClient> current;
    bool openedBefore = false;
}

std::shared_ptr<JackClient> JackClient::obtain (const juce::String& name)
{
    if (auto existing = current.lock(); existing != nullptr && ! existing->isGone())
        return existing;

    // Rejoining tries twice a second while no server runs, and each failed
    // attempt would print libjack's complaint on the console.
    if (openedBefore)
        jack_set_error_function ([] (const char*) {});

    jack_status_t status {};
    auto* opened = jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);

    if (opened == nullptr)
        return nullptr;

    auto client = std::make_shared<JackClient> (opened);

    if (jack_activate (opened) != 0)
    {
        client->gone.store (true); // left open, as a dropped client is
        return nullptr;
    }

    current = client;
    openedBefore = true;
    return client;
}

JackClient::JackClient (jack_client_t* openedClient) : client (openedClient)
{
    jack_set_process_callback (client, processCallback, this);
    jack_set_xrun_callback (client, xrunCallback, this);
    jack_set_port_registration_callback (client, portRegistrationCallback, this);
    jack_set_port_connect_callback (client, portConnectCallback, this);
    jack_on_shutdown (client, shutdownCallback, this);
}

JackClient::~JackClient()
{
    if (gone.load())
        return;

    // Members have left; the client takes any port still registered with it.
    jack_deactivate (client);
    jack_client_close (client);
}

juce::String JackClient::getName() const
{
    return juce::String::fromUTF8 (jack_get_client_name (client));
}

bool JackClient::join (Member& member)
{
    for (auto& slot : members)
    {
        Member* expected = nullptr;

        if (slot.compare_exchange_strong (expected, &member))
            return true;
    }

    return false;
}

void JackClient::leave (Member& member)
{
    for (auto& slot : members)
    {
        auto* expected = &member;

        if (slot.compare_exchange_strong (expected, nullptr))
            break;
    }

    // A pass that began before the member left may still be in it; one that
    // begins now no longer sees it. A stalled server is given two seconds.
    for (int i = 0; i < 2000 && busy.load() != 0 && ! gone.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void JackClient::waitForProcessCycles() const
{
    const auto start = cycles.load();

    for (int i = 0; i < 200 && ! gone.load() && cycles.load() - start < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

int JackClient::processCallback (jack_nframes_t frames, void* self) noexcept
{
    auto& c = *static_cast<JackClient*> (self);
    c.busy.store (1);

    for (auto& slot : c.members)
        if (auto* member = slot.load())
            member->process (frames);

    c.busy.store (0);
    c.cycles.fetch_add (1, std::memory_order_release);
    return 0;
}

int JackClient::xrunCallback (void* self) noexcept
{
    static_cast<JackClient*> (self)->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

void JackClient::portRegistrationCallback (jack_port_id_t, int, void* self)
{
    for (auto& slot : static_cast<JackClient*> (self)->members)
        if (auto* member = slot.load())
            member->portsChanged();
}

void JackClient::portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* self)
{
    for (auto& slot : static_cast<JackClient*> (self)->members)
        if (auto* member = slot.load())
            member->connectionsChanged();
}

void JackClient::shutdownCallback (void* self)
{
    auto& c = *static_cast<JackClient*> (self);
    c.gone.store (true);

    for (auto& slot : c.members)
        if (auto* member = slot.load())
            member->serverGone();
}
