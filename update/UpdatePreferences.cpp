/*
 * Holds the preferences as an XML tree loaded once in the constructor; getters read the tree, and
 * each setter changes or creates a child element and then writes the whole tree back.
 */
#include "UpdatePreferences.h"

#include "Version.h"

UpdatePreferences::UpdatePreferences()
    : UpdatePreferences (defaultFile())
{
}

UpdatePreferences::UpdatePreferences (const juce::File& f)
    : file (f)
{
    // The folder must exist before save can write the file into it.
    file.getParentDirectory().createDirectory();

    // A file that does not parse or whose root is not "preferences" is replaced by an empty tree,
    // which overwrites it at the next save.
    if (auto xml = juce::XmlDocument::parse (file); xml != nullptr && xml->hasTagName ("preferences"))
        root = std::move (xml);
    else
        root = std::make_unique<juce::XmlElement> ("preferences");

    // Only a changed running version rewrites the file, so opening the store again under the same
    // version leaves it untouched.
    if (getAppVersion() != Version::running)
    {
        auto* app = root->getChildByName ("app");

        if (app == nullptr)
            app = root->createNewChildElement ("app");

        app->setAttribute ("version", Version::running);
        save();
    }
}

juce::File UpdatePreferences::defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Ostra")
        .getChildFile ("preferences/preferences.xml");
}

juce::String UpdatePreferences::getSkippedVersion() const
{
    if (const auto* skip = root->getChildByName ("skip"))
        return skip->getStringAttribute ("version");

    return {};
}

void UpdatePreferences::setSkippedVersion (const juce::String& version)
{
    auto* skip = root->getChildByName ("skip");

    // Reusing the existing element keeps one "skip" entry however often a version is skipped.
    if (skip == nullptr)
        skip = root->createNewChildElement ("skip");

    skip->setAttribute ("version", version);
    save();
}

juce::String UpdatePreferences::getAppVersion() const
{
    if (const auto* app = root->getChildByName ("app"))
        return app->getStringAttribute ("version");

    return {};
}

juce::XmlElement::TextFormat UpdatePreferences::textFormat()
{
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = true;
    format.newLineChars = "\r\n";
    format.lineWrapLength = 60;
    return format;
}

bool UpdatePreferences::save() const
{
    // writeTo goes through a temporary file, so a failed write leaves the old file.
    return root->writeTo (file, textFormat());
}
