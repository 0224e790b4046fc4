#pragma once

#include <juce_core/juce_core.h>

/** Checks every entry of a release archive before anything is unpacked, so an
    archive either lands whole inside its target folder or not at all.

    Refused: absolute names ("/x", "\\x", "C:x"), any ".." in a name, names
    that pass through a symbolic link (one in the archive, or one already in
    the target folder), and symbolic links whose target, followed the way the
    file system will follow it once the archive's own links exist, leaves the
    target folder (absolute link targets included).

    Threads: [any thread]; one archive per call.
*/
namespace ArchiveGuard
{
    /** Ok when every entry stays inside targetFolder; otherwise the first
        offending entry. */
    juce::Result checkEntries (juce::ZipFile& archive, const juce::File& targetFolder);

    /** Checks all entries, then extracts them, overwriting existing files;
        stops at the first extraction error. */
    juce::Result extractAll (juce::ZipFile& archive, const juce::File& targetFolder);
}
