#pragma once

#include <juce_core/juce_core.h>

#include <vector>

using Datagrams = std::vector<std::vector<juce::uint8>>;

/** Every datagram waiting at the socket, and those that follow each within
    `quietMs`, in order of arrival (each up to 1000 bytes). */
Datagrams receiveDatagrams (juce::DatagramSocket& socket, int quietMs = 200);
