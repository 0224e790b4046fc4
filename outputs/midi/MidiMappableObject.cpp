#include "MidiMappableObject.h"

#include "MidiManager.h"

MidiMappableObject::MidiMappableObject (const juce::String& n, MidiManager* m)
    : name (n), manager (m)
{
    if (manager != nullptr)
        manager->registerObject (name, this);
}

MidiMappableObject::~MidiMappableObject()
{
    if (manager != nullptr)
        manager->unregisterObject (name, this);
}
