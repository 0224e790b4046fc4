#pragma once

#include <OstraVersion.h>
#include <juce_core/juce_core.h>

/** The running release and what the update server needs to know about it.

    Threads: [any thread]; everything here is constant or pure.
*/
namespace Version
{
    /** The version this program reports and compares against. */
    inline constexpr const char* running = OstraVersion::text;

    /** The build identifier; the update index lives under it on the server. */
    inline constexpr int buildId = 7041;

    /** True when latest is newer than current. Both are split at "." and each
        of the first three parts is read as a decimal integer (a missing part,
        or text that is not a number, counts as 0). */
    bool isNewer (const juce::String& latest, const juce::String& current = running);

    /** The value of the index's os attribute for this system: "windows",
        "linux" or "macos". */
    juce::String systemName();

    /** The installer that a release archive carries for this system:
        "Ostra.msi", "Ostra.deb" or "Ostra.pkg". */
    juce::String installerFileName();
}
