#pragma once

#include <juce_core/juce_core.h>

/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of
    the object, so a test reads and writes a settings file of its own. */
class TempHome final
{
public:
    TempHome();
    ~TempHome();

    juce::File folder() const { return root; }
    juce::File settingsFile() const { return root.getChildFile (".config/Orrery Forge/Ostra/Ostra.cfg"); }

    /** Writes the settings file as the user would by hand. */
    void writeSettings (const juce::String& text) const;

private:
    juce::File root;
    juce::String oldHome, oldConfig;
};
