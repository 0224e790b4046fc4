#include "ValueExchange.h"
#include "ValueLimits.h"

#include <algorithm>

ValueExchange::Participant::~Participant()
{
    if (exchange != nullptr)
        exchange->leave (*this);
}

void ValueExchange::Participant::sendValue (const juce::String& name, const juce::var& value)
{
    if (exchange != nullptr)
        exchange->broadcast (name, value);
}

ValueExchange::~ValueExchange()
{
    for (auto* p : participants)
        p->exchange = nullptr;
}

void ValueExchange::join (Participant& participant)
{
    participants.push_back (&participant);
    participant.exchange = this;
}

void ValueExchange::leave (Participant& participant)
{
    const auto found = std::find (participants.rbegin(), participants.rend(), &participant);

    if (found != participants.rend())
        participants.erase (std::next (found).base());

    if (! contains (&participant))
        participant.exchange = nullptr;
}

bool ValueExchange::contains (const Participant* p) const
{
    return std::find (participants.begin(), participants.end(), p) != participants.end();
}

void ValueExchange::broadcast (const juce::String& name, const juce::var& value)
{
    // Numbers are checked once here, for every participant alike.
    const auto fit = ValueLimits::checked (name, value);

    // A snapshot, so a participant that joins meanwhile waits for the next
    // broadcast; one that left (and may be gone) is skipped.
    const auto snapshot = participants;

    for (auto* p : snapshot)
        if (contains (p))
            p->valueChanged (name, fit);
}
