#include "Preferences.h"

#include "StoredXml.h"
#include "ValueLimits.h"

#include <random>

namespace
{
    std::unique_ptr<Preferences> instance;
    bool creating = false;
    juce::CriticalSection creationLock;

    constexpr int savingDelayMs = 3000; // never reached: every change is saved at once

    // A version 4 (random) UUID, from the system's random source.
    juce::String newRandomUuid()
    {
        std::random_device source;
        juce::uint8 bytes[16];

        for (auto& b : bytes)
            b = (juce::uint8) (source() & 0xff);

        bytes[6] = (juce::uint8) ((bytes[6] & 0x0f) | 0x40); // version 4
        bytes[8] = (juce::uint8) ((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
        return juce::Uuid (bytes).toDashedString();
    }
}

juce::PropertiesFile::Options Preferences::storageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ostra";
    options.filenameSuffix = "cfg";
    options.folderName = "Orrery Forge/Ostra";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = savingDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

#if JUCE_LINUX || JUCE_BSD
    // JUCE would use ~/Orrery Forge/Ostra; Linux users expect their settings under
    // $XDG_CONFIG_HOME (default ~/.config). An absolute folder name is taken as is.
    auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    if (! juce::File::isAbsolutePath (configHome))
        configHome = juce::File ("~/.config").getFullPathName();

    options.folderName = juce::File (configHome).getChildFile ("Orrery Forge/Ostra").getFullPathName();
#endif

    return options;
}

juce::File Preferences::settingsFile()
{
    return storageOptions().getDefaultFile();
}

juce::File Preferences::keepUnreadableFile()
{
    const auto file = settingsFile();

    if (! file.existsAsFile())
        return {};

    // Stored in binary form, JUCE's other format, the file is readable too.
    {
        juce::FileInputStream in (file);

        if (in.openedOk() && in.readInt() == 0x19891991)
            return {};
    }

    // Text JUCE's XML reader cannot take is never given to it.
    if (juce::MemoryBlock bytes; file.getSize() > StoredXml::maxBytes || ! file.loadFileAsData (bytes)
                                 || ! StoredXml::isParsable (static_cast<const char*> (bytes.getData()), bytes.getSize()))
    {
        return moveAside (file);
    }

    if (const auto xml = juce::parseXML (file); xml != nullptr && xml->hasTagName ("PROPERTIES"))
    {
        // The reader turns a value stored as XML back into text with JUCE's
        // single-line writer, which crashes on text followed by an element.
        bool writable = true;

        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            writable = writable && ! StoredXml::hasTextBeforeAnElement (*value);

        if (writable)
            return {};
    }

    return moveAside (file);
}

juce::File Preferences::moveAside (const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto backup = file.getSiblingFile (file.getFileName() + ".unreadable-" + stamp);

    for (int i = 2; backup.exists(); ++i)
        backup = file.getSiblingFile (file.getFileName() + ".unreadable-" + stamp + "-" + juce::String (i));

    return file.moveFileTo (backup) ? backup : juce::File();
}

Preferences::Preferences()
{
    unreadableBackup = keepUnreadableFile();

    properties.setStorageParameters (storageOptions());
    userSettings = properties.getUserSettings();
    exchange.join (*this);
}

Preferences::~Preferences()
{
    // Closing the files writes anything unsaved.
    properties.closeFiles();
}

Preferences* Preferences::getInstance()
{
    const juce::ScopedLock lock (creationLock);

    if (instance == nullptr && ! creating)
    {
        creating = true;
        instance.reset (new Preferences());
        creating = false;
    }

    return instance.get();
}

void Preferences::deleteInstance()
{
    const juce::ScopedLock lock (creationLock);
    instance.reset();
}

bool Preferences::exists() noexcept
{
    return instance != nullptr;
}

void Preferences::valueChanged (juce::String name, juce::var value)
{
    if (userSettings == nullptr)
        return;

    userSettings->setValue (name, value);
    saveIfNeeded();

    // An sACN source keeps one identity (CID) from start to start, as
    // consoles tell sources apart by it. It is made the first time sACN is
    // chosen, not before: a settings file that never used sACN stays as it was.
    if (name == ValueNames::dmxProtocol && value.toString() != ValueLimits::dmxProtocolArtNet
        && ! ValueLimits::isUuid (userSettings->getValue (ValueNames::sacnSourceId)))
        exchange.broadcast (ValueNames::sacnSourceId, newRandomUuid());
}

void Preferences::saveIfNeeded()
{
    if (userSettings != nullptr)
        userSettings->saveIfNeeded();
}

void Preferences::replayStoredValues()
{
    if (userSettings == nullptr)
        return;

    const auto keys = userSettings->getAllProperties().getAllKeys();
    bool keepOnTopStored = false;

    for (const auto& key : keys)
    {
        // As any change: numbers checked, and a participant that left while
        // an earlier one reacted is not called.
        exchange.broadcast (key, juce::var (userSettings->getValue (key)));
        keepOnTopStored = keepOnTopStored || key == ValueNames::keepOnTop;
    }

    if (! keepOnTopStored)
        exchange.broadcast (ValueNames::keepOnTop, true);
}
