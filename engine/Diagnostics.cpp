/*
 * Holds the diagnostic stream as an atomic pointer, standard output until setStream replaces it.
 */
#include "Diagnostics.h"

#include <atomic>
#include <iostream>

namespace
{
    std::atomic<std::ostream*> current { &std::cout };
}

std::ostream& EngineDiagnostics::stream() noexcept
{
    return *current.load (std::memory_order_acquire);
}

void EngineDiagnostics::setStream (std::ostream& newStream) noexcept
{
    current.store (&newStream, std::memory_order_release);
}
