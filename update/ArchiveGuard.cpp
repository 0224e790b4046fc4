/*
 * Checks a zip archive's entries against type, name and size rules, then unpacks it entry by entry
 * into a given folder. The POSIX calls used refuse to follow or overwrite anything. extractAll
 * runs checkEntries first, so nothing is written for an archive it rejects. It then enforces the
 * byte limits again on the bytes actually read, because declared sizes may not match the data.
 * createFreshFolder makes the randomly named destination with mkdir.
 */
#include "ArchiveGuard.h"

#include "WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Extraction reads and writes in pieces of this size, and asks shouldStop once per piece.
    constexpr int chunkBytes = 64 * 1024;
    constexpr int maxNameChars = 1024;
    constexpr int maxShownNameChars = 80;

    juce::String shown (const juce::String& name)
    {
        // Names in error messages are cut to 80 characters plus "...", so an overlong entry name
        // can't swell the message.
        return "\"" + (name.length() > maxShownNameChars ? name.substring (0, maxShownNameChars) + "..." : name) + "\"";
    }

    juce::String entryName (const juce::ZipFile::ZipEntry& entry)
    {
        // Backslashes become slashes, so "a\..\b" is split and checked the same way as "a/../b".
        return entry.filename.replaceCharacter ('\\', '/');
    }

    juce::StringArray componentsOf (const juce::String& name)
    {
        juce::StringArray parts;
        // Splits on '/' and drops empty and "." parts: "./a//b/" gives [a, b], while "/" or "."
        // give nothing.
        parts.addTokens (name, "/", {});
        parts.removeEmptyStrings();
        parts.removeString (".");
        return parts;
    }

    bool isAbsolute (const juce::String& name)
    {
        // Catches a leading slash, including a leading backslash after entryName, and a
        // drive-letter form such as "C:x".
        return name.startsWithChar ('/') || (name.length() >= 2 && name[1] == ':');
    }

    bool hasControlCharacters (const juce::String& name)
    {
        for (auto c : name)
            if (c < ' ' || c == 0x7f)
                return true;

        return false;
    }

    // The file type that Unix zip tools keep in the upper half of the
    // external attributes; 0 when the archive was made without one.
    unsigned int unixTypeOf (const juce::ZipFile::ZipEntry& entry)
    {
        // Masking with S_IFMT drops the permission bits and keeps only the file type.
        return (entry.externalFileAttributes >> 16) & S_IFMT;
    }

    bool isFolderEntry (const juce::ZipFile::ZipEntry& entry)
    {
        // Either a trailing slash or a Unix directory type is enough to mark a folder.
        return entryName (entry).endsWithChar ('/') || unixTypeOf (entry) == S_IFDIR;
    }

    // A folder that exists as a real folder afterwards (made now or before, by us).
    bool makeFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName().toRawUTF8();

        if (mkdir (path, 0755) == 0)
            return true;

        struct stat info {};
        // An existing name counts only when lstat, which does not follow links, finds a real
        // directory; a file or link there fails extraction.
        return errno == EEXIST && lstat (path, &info) == 0 && S_ISDIR (info.st_mode);
    }
}

namespace ArchiveGuard
{
    juce::Result checkEntries (juce::ZipFile& archive, juce::int64 archiveBytes, const Limits& limits)
    {
        const auto count = archive.getNumEntries();

        if (count > limits.maxEntries)
            return juce::Result::fail ("It has " + juce::String (count) + " entries; a release has at most "
                                       + juce::String (limits.maxEntries) + ".");

        juce::int64 total = 0;

        for (int i = 0; i < count; ++i)
        {
            const auto& entry = *archive.getEntry (i);
            const auto name = entryName (entry);
            const auto type = unixTypeOf (entry);

            // Both the link flag and the Unix type are checked, since an archive may record a link
            // either way.
            if (entry.isSymbolicLink || type == S_IFLNK)
                return juce::Result::fail ("The entry " + shown (name) + " is a symbolic link; a release has none.");

            // Type 0 means no Unix type was recorded and is accepted; devices, fifos and sockets
            // are refused.
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return juce::Result::fail ("The entry " + shown (name) + " is not a plain file or folder.");

            if (name.length() > maxNameChars || hasControlCharacters (name))
                return juce::Result::fail ("The entry " + shown (name) + " has a name no release uses.");

            if (isAbsolute (name))
                return juce::Result::fail ("The entry " + shown (name) + " has an absolute path.");

            if (componentsOf (name).contains (".."))
                return juce::Result::fail ("The entry " + shown (name) + " points outside its folder.");

            // A name like "./" has no components; it is allowed only as a folder entry, where it
            // names the destination itself.
            if (componentsOf (name).isEmpty() && ! isFolderEntry (entry))
                return juce::Result::fail ("An entry has no name.");

            // Sums the declared sizes; extractAll later holds the bytes actually read to these
            // limits.
            total += entry.uncompressedSize;
        }

        if (total > limits.maxTotalBytes)
            return juce::Result::fail ("It would unpack to " + juce::File::descriptionOfSizeInBytes (total)
                                       + ", more than a release ever does.");

        // A worked case: 2,000,000 bytes from a 100,000-byte archive gives a ratio of 20 and is
        // refused. Below minExpansionCheckBytes the ratio is not checked. jmax keeps an archive
        // size of zero from dividing by zero.
        if (total > limits.minExpansionCheckBytes && total / juce::jmax<juce::int64> (1, archiveBytes) >= limits.maxExpansion)
            return juce::Result::fail ("It would unpack to " + juce::File::descriptionOfSizeInBytes (total)
                                       + " from " + juce::File::descriptionOfSizeInBytes (archiveBytes)
                                       + ", which no release does.");

        return juce::Result::ok();
    }

    juce::Result extractAll (juce::ZipFile& archive, juce::int64 archiveBytes, const juce::File& folder,
                             const Limits& limits, const std::function<bool()>& shouldStop)
    {
        if (const auto checked = checkEntries (archive, archiveBytes, limits); checked.failed())
            return checked;

        const auto stopped = juce::Result::fail ("Stopped.");
        // Turns the same limits into a ceiling on bytes read. With a 100,000-byte archive, 20 ×
        // 100,000 = 2,000,000, raised to at least minExpansionCheckBytes and capped by
        // maxTotalBytes.
        const auto expansionLimit = juce::jmax (limits.minExpansionCheckBytes,
                                                (juce::int64) limits.maxExpansion * juce::jmax<juce::int64> (1, archiveBytes));
        const auto totalLimit = juce::jmin (limits.maxTotalBytes, expansionLimit);
        juce::HeapBlock<char> buffer (chunkBytes);
        juce::int64 total = 0;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            if (shouldStop())
                return stopped;

            const auto& entry = *archive.getEntry (i);
            const auto name = entryName (entry);
            const auto parts = componentsOf (name);
            auto target = folder;
            // A folder entry makes every component; a file entry makes all but the last, which is
            // the file's own name.
            const auto folders = isFolderEntry (entry) ? parts.size() : parts.size() - 1;

            for (int p = 0; p < folders; ++p)
            {
                // Each level is made in turn, so nested folders appear even when the archive has
                // no entry for them.
                target = target.getChildFile (parts[p]);

                if (! makeFolder (target))
                    return juce::Result::fail ("The entry " + shown (name) + " needs a folder where another entry is a file.");
            }

            if (isFolderEntry (entry))
                continue;

            // parts can't be empty here, because checkEntries refused nameless entries that aren't
            // folders.
            target = target.getChildFile (parts[parts.size() - 1]);
            std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));

            if (in == nullptr)
                return juce::Result::fail ("The entry " + shown (name) + " can't be read.");

            // New, never through a link, never over another file; never executable.
            const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

            // O_EXCL fails with EEXIST on any name that already exists, which is reported as a
            // repeated entry; any other error gives the generic write message.
            if (fd < 0)
                return juce::Result::fail (errno == EEXIST ? "The entry " + shown (name) + " appears twice."
                                                           : "Couldn't write " + target.getFullPathName());

            juce::int64 written = 0;
            auto result = juce::Result::ok();

            for (;;)
            {
                if (shouldStop())
                {
                    result = stopped;
                    break;
                }

                const auto got = in->read (buffer.get(), chunkBytes);

                if (got <= 0)
                    break;

                written += got;
                total += got;

                // Checked before writing, so an overrunning piece never reaches disk: an entry
                // declaring 100 bytes that yields 64 KB fails on its first piece.
                if (written > entry.uncompressedSize || total > totalLimit)
                {
                    result = juce::Result::fail ("The entry " + shown (name) + " unpacks to more than it says.");
                    break;
                }

                if (! writeAll (fd, buffer.get(), got))
                {
                    result = juce::Result::fail ("Couldn't write " + target.getFullPathName());
                    break;
                }
            }

            // The descriptor is closed on every way out of the loop; a close error counts only
            // when nothing failed before it.
            if (close (fd) != 0 && result.wasOk())
                result = juce::Result::fail ("Couldn't write " + target.getFullPathName());

            // Fewer bytes than declared is refused as well, so each file ends exactly at its
            // declared size.
            if (result.wasOk() && written != entry.uncompressedSize)
                result = juce::Result::fail ("The entry " + shown (name) + " is damaged.");

            if (result.failed())
                return result;
        }

        return juce::Result::ok();
    }

    juce::File createFreshFolder (const juce::File& parent, const juce::String& prefix)
    {
        // Fails only when the parent can neither be found nor made.
        if (! parent.createDirectory())
            return {};

        juce::Random random;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // The suffix is 16 hex digits, left-padded with zeros: a random 0xabc gives prefix +
            // "0000000000000abc".
            const auto folder = parent.getChildFile (prefix + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16));

            // mkdir fails on any existing name, a link included.
            if (mkdir (folder.getFullPathName().toRawUTF8(), 0755) == 0)
                return folder;

            // Only a name clash is worth another try; any other mkdir error ends the search at
            // once.
            if (errno != EEXIST)
                return {};
        }

        // Reached after 100 clashes in a row.
        return {};
    }
}
