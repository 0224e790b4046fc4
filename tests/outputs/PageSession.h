#pragma once

#include "Preferences.h"

#include <memory>

/** A settings page and a taker of its values on the store's exchange, as in
    a session: the stored values are replayed to both, and the store is
    deleted last. Taker is a ValueExchange::Participant of the test's own. */
template <typename Page, typename Taker>
struct PageSession
{
    PageSession()
    {
        page = std::make_unique<Page> (Preferences::getInstance()->getExchange());
        page->setSize (540, 540);
        Preferences::getInstance()->getExchange().join (taker);
        Preferences::getInstance()->replayStoredValues();
    }

    ~PageSession()
    {
        page.reset();
        Preferences::deleteInstance();
    }

    juce::String stored (const char* key) const { return Preferences::getInstance()->getUserSettings()->getValue (key); }

    Taker taker;
    std::unique_ptr<Page> page;
};
