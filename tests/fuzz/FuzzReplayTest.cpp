/*
 * Replays every stored fuzz input through its entry as a parameterised gtest: one instance per
 * entry in FuzzEntries::all(), named after it, reads the files of the corpus and regressions
 * folders under OSTRA_FUZZ_INPUTS and fails on any non-empty return.
 */
#include "FuzzEntries.h"

#include <gtest/gtest.h>

namespace
{
    // Seeds and the inputs that once broke an entry, replayed on every test run.
    juce::Array<juce::File> inputsOf (const char* entryName)
    {
        juce::Array<juce::File> files;
        const juce::File root (OSTRA_FUZZ_INPUTS);

        for (const auto* kind : { "corpus", "regressions" })
            files.addArray (root.getChildFile (kind).getChildFile (entryName).findChildFiles (juce::File::findFiles, false, "*"));

        // Sorted so the replay order, and which file fails first, are the same on every run.
        files.sort();
        return files;
    }

    class FuzzReplay : public ::testing::TestWithParam<FuzzEntries::Named>
    {
    };
}

TEST_P (FuzzReplay, EveryStoredInputIsHandled)
{
    FuzzEntries::prepareProcess();

    const auto named = GetParam();
    const auto files = inputsOf (named.name);

    // Every entry has seeds; an empty list means the folder moved.
    ASSERT_FALSE (files.isEmpty()) << named.name;

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        const auto broken = named.entry (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
        EXPECT_TRUE (broken.isEmpty()) << file.getFullPathName() << ": " << broken;
    }
}

INSTANTIATE_TEST_SUITE_P (Inputs, FuzzReplay, ::testing::ValuesIn (FuzzEntries::all()),
                          [] (const auto& parameter) { return std::string (parameter.param.name); });
