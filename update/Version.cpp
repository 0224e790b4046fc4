/*
 * Compares dotted release numbers part by part and names this system's entry in the update index
 * and its installer, each chosen when the program is compiled.
 */
#include "Version.h"

#include <array>

namespace
{
    // Parts past the third are ignored and missing ones stay 0, so "1.2" reads as {1, 2, 0} and
    // equals "1.2.0".
    std::array<int, 3> partsOf (const juce::String& version)
    {
        const auto parts = juce::StringArray::fromTokens (version, ".", {});
        std::array<int, 3> numbers { 0, 0, 0 };

        for (int i = 0; i < 3 && i < parts.size(); ++i)
            numbers[(size_t) i] = parts[i].getIntValue();

        return numbers;
    }
}

namespace Version
{
    // The first part that differs decides: latest "1.10.0" against current "1.9.3" compares 10
    // with 9, so it is newer; equal versions give false.
    bool isNewer (const juce::String& latest, const juce::String& current)
    {
        const auto l = partsOf (latest);
        const auto c = partsOf (current);

        for (size_t i = 0; i < 3; ++i)
            if (l[i] != c[i])
                return c[i] < l[i];

        return false;
    }

    juce::String systemName()
    {
#if JUCE_WINDOWS
        return "windows";
#elif JUCE_MAC
        return "macos";
#else
        return "linux";
#endif
    }

    juce::String installerFileName()
    {
#if JUCE_WINDOWS
        return "Ostra.msi";
#elif JUCE_MAC
        return "Ostra.pkg";
#else
        return "Ostra.deb";
#endif
    }
}
