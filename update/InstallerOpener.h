#pragma once

#include <juce_core/juce_core.h>

/** Hands a downloaded installer to whatever opens such files on this desktop
    (which asks the user before installing anything). The updater itself
    never runs a file.

    Threads: open [the download thread]; it returns early once that thread
    is asked to stop.
*/
class InstallerOpener
{
public:
    virtual ~InstallerOpener() = default;

    /** Ok once a handler has the file; otherwise a sentence for the user. */
    virtual juce::Result open (const juce::File& installer) = 0;

    /** True for a plain file (not a link) that nobody may execute: the only
        kind of file the updater hands on. On a file system that can't store
        the execute bits (vfat, ntfs, cifs) files may all look executable;
        those are never opened. */
    static bool isSafeToOpen (const juce::File& installer);
};
