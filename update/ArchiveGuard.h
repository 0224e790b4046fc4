#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Unpacks a release archive into a folder made for it, and nowhere else.

    A release holds plain files and folders only. Refused before anything is
    written: symbolic links and other special entries, absolute names ("/x",
    "\\x", "C:x"), any ".." in a name, control characters, and archives over
    the limits below. While unpacking, every file is created new (never
    opened through an existing path, never through a link), and an entry that
    yields more than it declared is refused.

    Threads: [any thread]; one archive per call.
*/
namespace ArchiveGuard
{
    struct Limits
    {
        int maxEntries = 10000;

        /** All entries together, unpacked. */
        juce::int64 maxTotalBytes = juce::int64 (1) << 30;

        /** Unpacked bytes per archive byte, over all entries; archives whose
            entries unpack to less than minExpansionCheckBytes are not held to it. */
        int maxExpansion = 20;
        juce::int64 minExpansionCheckBytes = juce::int64 (1) << 20;
    };

    /** Ok when the archive can be unpacked as a release; otherwise why not. */
    juce::Result checkEntries (juce::ZipFile& archive, juce::int64 archiveBytes, const Limits& limits);

    /** Checks, then writes every entry into folder, which must exist and be
        empty. Stops with a failure as soon as shouldStop returns true (asked
        between pieces of at most 64 KB). On failure, what was written is
        left for the caller to remove with the folder. */
    juce::Result extractAll (juce::ZipFile& archive, juce::int64 archiveBytes, const juce::File& folder,
                             const Limits& limits, const std::function<bool()>& shouldStop);

    /** Makes a new folder in parent, named prefix + a random suffix, that did
        not exist before; an invalid File when it can't. */
    juce::File createFreshFolder (const juce::File& parent, const juce::String& prefix);
}
