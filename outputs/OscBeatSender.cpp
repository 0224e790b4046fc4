/*
 * Turns exchange values into sender settings, and beats and tempos into OSC messages. setSettings
 * reconnects the socket whenever the settings differ and forgets the last tempo, so the next tempo
 * call always sends.
 */
#include "OscBeatSender.h"

#include "ValueExchange.h"
#include "ValueLimits.h"

bool OscBeatSender::Settings::apply (const juce::String& name, const juce::var& value)
{
    const auto checked = ValueLimits::checked (name, value);

    if (name == ValueNames::oscOutput)
        enabled = (bool) value;
    else if (name == ValueNames::oscOutputHost)
        host = checked.toString();
    else if (name == ValueNames::oscOutputPort)
        port = (int) (double) checked;
    else
        return false;

    return true;
}

void OscBeatSender::setSettings (const Settings& newSettings)
{
    if (newSettings == settings)
        return;

    settings = newSettings;
    // NaN compares unequal to every number, so the first tempo after a settings change is sent
    // even if it matches the old one.
    lastTempo = std::nan ("");

    if (connected)
        sender.disconnect();

    // connected stays false when the output is off or connect fails; send then drops every message
    // and the count stays put.
    connected = settings.enabled && sender.connect (settings.host, settings.port);
}

void OscBeatSender::send (const juce::OSCMessage& message)
{
    if (connected && sender.send (message))
        ++sent;
}

void OscBeatSender::beat (int beatInBar)
{
    if (! connected)
        return;

    send (juce::OSCMessage ("/ostra/beat", (juce::int32) (beatInBar + 1)));

    if (beatInBar == 0)
        send (juce::OSCMessage ("/ostra/bar", (juce::int32) 1));
}

void OscBeatSender::tempo (double bpm)
{
    if (! connected || bpm == lastTempo)
        return;

    lastTempo = bpm;
    send (juce::OSCMessage ("/ostra/bpm", (float) bpm));
}
