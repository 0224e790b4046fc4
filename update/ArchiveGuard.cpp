#include "ArchiveGuard.h"

#include <map>

namespace
{
    using Links = std::map<juce::String, juce::String>;   // entry path -> link text

    juce::StringArray componentsOf (const juce::String& path)
    {
        juce::StringArray parts;
        parts.addTokens (path.replaceCharacter ('\\', '/'), "/", {});
        parts.removeEmptyStrings();
        parts.removeString (".");
        return parts;
    }

    bool isAbsolute (const juce::String& name)
    {
        const auto n = name.replaceCharacter ('\\', '/');
        return n.startsWithChar ('/') || (n.length() >= 2 && n[1] == ':');
    }

    juce::String join (const juce::StringArray& parts, int count)
    {
        juce::String s;

        for (int i = 0; i < count; ++i)
            s << (i > 0 ? "/" : "") << parts[i];

        return s;
    }

    struct Resolver
    {
        const juce::File& folder;
        const Links& links;
        int expansions = 0;

        // The link text at a path: from the archive, or a link already on disk
        // (whose target we can't reason about, so it is refused as leaving).
        bool linkAt (const juce::String& path, juce::String& text, bool& onDisk) const
        {
            if (const auto it = links.find (path); it != links.end())
            {
                text = it->second;
                onDisk = false;
                return true;
            }

            onDisk = folder.getChildFile (path).isSymbolicLink();
            return onDisk;
        }

        // Walks 'steps' from 'at' (components below the folder), following
        // links as the file system would; false when the walk leaves.
        bool walk (juce::StringArray& at, juce::StringArray steps)
        {
            while (! steps.isEmpty())
            {
                const auto step = steps[0];
                steps.remove (0);

                if (step == "..")
                {
                    if (at.isEmpty())
                        return false;

                    at.remove (at.size() - 1);
                    continue;
                }

                at.add (step);
                juce::String text;
                bool onDisk = false;

                if (! linkAt (join (at, at.size()), text, onDisk))
                    continue;

                // 40 is the kernel's own limit on links in one lookup.
                if (onDisk || isAbsolute (text) || ++expansions > 40)
                    return false;

                at.remove (at.size() - 1);
                auto target = componentsOf (text);
                target.addArray (steps);
                steps = target;
            }

            return true;
        }
    };

    juce::String entryName (const juce::ZipFile::ZipEntry& entry)
    {
        return entry.filename.replaceCharacter ('\\', '/');
    }
}

namespace ArchiveGuard
{
    juce::Result checkEntries (juce::ZipFile& archive, const juce::File& targetFolder)
    {
        Links links;
        std::map<int, juce::String> linkTextOfEntry;

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            const auto* entry = archive.getEntry (i);
            const auto name = entryName (*entry);

            if (name.isEmpty())
                continue;

            if (isAbsolute (name))
                return juce::Result::fail ("The entry \"" + name + "\" has an absolute path.");

            if (componentsOf (name).contains (".."))
                return juce::Result::fail ("The entry \"" + name + "\" points outside its folder.");

            if (entry->isSymbolicLink)
            {
                std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));

                if (in == nullptr)
                    return juce::Result::fail ("The entry \"" + name + "\" can't be read.");

                const auto text = in->readEntireStreamAsString();
                links[join (componentsOf (name), componentsOf (name).size())] = text;
                linkTextOfEntry[i] = text;
            }
        }

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            const auto name = entryName (*archive.getEntry (i));
            const auto parts = componentsOf (name);

            if (parts.isEmpty())
                continue;

            // Nothing may be written through a link: its parent folders must be
            // plain folders, in the archive and on disk.
            for (int n = 1; n < parts.size(); ++n)
            {
                const auto prefix = join (parts, n);

                if (links.count (prefix) > 0 || targetFolder.getChildFile (prefix).isSymbolicLink())
                    return juce::Result::fail ("The entry \"" + name + "\" goes through a symbolic link.");
            }

            if (const auto it = linkTextOfEntry.find (i); it != linkTextOfEntry.end())
            {
                Resolver resolver { targetFolder, links };
                auto at = parts;
                at.remove (at.size() - 1);

                if (isAbsolute (it->second) || ! resolver.walk (at, componentsOf (it->second)))
                    return juce::Result::fail ("The symbolic link \"" + name + "\" points outside its folder.");
            }
        }

        return juce::Result::ok();
    }

    juce::Result extractAll (juce::ZipFile& archive, const juce::File& targetFolder)
    {
        if (const auto checked = checkEntries (archive, targetFolder); checked.failed())
            return checked;

        if (! targetFolder.createDirectory())
            return juce::Result::fail ("Couldn't create the folder " + targetFolder.getFullPathName());

        for (int i = 0; i < archive.getNumEntries(); ++i)
            if (const auto r = archive.uncompressEntry (i, targetFolder, juce::ZipFile::OverwriteFiles::yes,
                                                        juce::ZipFile::FollowSymlinks::no);
                r.failed())
                return r;

        return juce::Result::ok();
    }
}
