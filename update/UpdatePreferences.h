#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The updater's own small store: which version last ran and which release
    the user chose to skip.

    Documents/Ostra/preferences/preferences.xml:

        <?xml version="1.0" encoding="UTF-8"?>
        <preferences>
          <app version="1.1.0"/>
          <skip version="1.2.0"/>
        </preferences>

    written with JUCE's default XML header, CRLF line ends and wrapping at 60
    columns. A missing or unreadable file starts empty. Opening the store
    records the running version (and saves) when it differs.

    Threads: [message thread] only.
*/
class UpdatePreferences final
{
public:
    /** Opens the store at its usual place in the user's Documents folder. */
    UpdatePreferences();

    /** Opens a store at the given file (the folder is created when missing). */
    explicit UpdatePreferences (const juce::File& file);

    static juce::File defaultFile();

    /** The "skip" version, empty until the user skips a release. */
    juce::String getSkippedVersion() const;

    /** Records the release to skip and saves. */
    void setSkippedVersion (const juce::String& version);

    juce::String getAppVersion() const;

    const juce::File& getFile() const noexcept { return file; }

    /** The format the store is written in. */
    static juce::XmlElement::TextFormat textFormat();

private:
    bool save() const;

    juce::File file;
    std::unique_ptr<juce::XmlElement> root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePreferences)
};
