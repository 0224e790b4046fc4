/*
 * Points HOME and XDG_CONFIG_HOME at a temporary folder in the constructor and puts the saved
 * values back in the destructor, so settings code under test reads and writes only that folder.
 */
#include "TempHome.h"

#include <cstdlib>

TempHome::TempHome()
    : root (juce::File::createTempFile ("ostra-home"))
{
    root.createDirectory();
    oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    setenv ("HOME", oldHome.toRawUTF8(), 1);

    // An empty saved value, meaning unset or set to empty, is restored as unset.
    if (oldConfig.isEmpty())
        unsetenv ("XDG_CONFIG_HOME");
    else
        setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);

    root.deleteRecursively();
}

void TempHome::writeSettings (const juce::String& text) const
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText (text);
}
