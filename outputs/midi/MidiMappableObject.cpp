/*
 * Registers each control with its manager under its name when constructed and unregisters it when
 * destroyed; a null manager skips both.
 */
#include "MidiMappableObject.h"

#include "MidiManager.h"

MidiMappableObject::MidiMappableObject (const juce::String& n, MidiManager* m)
    : name (n), midiManager (m)
{
    if (midiManager != nullptr)
        midiManager->registerObject (name, this);
}

MidiMappableObject::~MidiMappableObject()
{
    if (midiManager != nullptr)
        midiManager->unregisterObject (name, this);
}
