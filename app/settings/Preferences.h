#pragma once

#include "ValueExchange.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The settings file, and the value exchange whose first participant it is:
    every value broadcast anywhere is written to disk at once.

    The file is JUCE's XML properties file, Ostra.cfg in "Orrery Forge/Ostra" of
    the user's settings folder ($XDG_CONFIG_HOME, or ~/.config, on Linux).

    Threads: [message thread] only.
*/
class Preferences final : public ValueExchange::Participant
{
public:
    ~Preferences() override;

    /** The one instance, created on first call. After deleteInstance() the next
        call creates a fresh one that reads the file again, so a second session
        in the same process (an embedding host) still has its settings. */
    static Preferences* getInstance();
    static void deleteInstance();

    /** True while an instance exists. */
    static bool exists() noexcept;

    ValueExchange& getExchange() noexcept { return exchange; }
    juce::PropertiesFile* getUserSettings() noexcept { return userSettings; }

    /** Stores the value and saves the file when its text changed. When "DMX
        Protocol" turns to sACN (or both) and no valid "sACN CID" is stored,
        broadcasts a new random one. */
    void valueChanged (juce::String name, juce::var value) override;

    /** Broadcasts every stored key with its stored text, then the default
        "Keep On Top" = true when that key is not stored. */
    void replayStoredValues();

    /** Writes the file now when it has unsaved changes. */
    void saveIfNeeded();

    /** The options the settings file is opened with. */
    static juce::PropertiesFile::Options storageOptions();

    /** Where the settings file lives. */
    static juce::File settingsFile();

    /** Where an unreadable settings file was moved at start-up (none when it was fine). */
    juce::File getUnreadableFileBackup() const { return unreadableBackup; }

private:
    Preferences();

    // An existing file that does not parse is the user's work: it is moved
    // aside under a dated name before anything could overwrite it.
    static juce::File keepUnreadableFile();
    static juce::File moveAside (const juce::File& file);

    ValueExchange exchange;
    juce::ApplicationProperties properties;
    juce::PropertiesFile* userSettings = nullptr;
    juce::File unreadableBackup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preferences)
};
