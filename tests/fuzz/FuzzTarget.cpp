// A libFuzzer target around one entry, chosen by OSTRA_FUZZ_TARGET.

#include "FuzzEntries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The entry is looked up once by name; an unknown OSTRA_FUZZ_TARGET aborts on the first input
    // rather than fuzzing nothing.
    static const auto entry = [] {
        for (const auto& named : FuzzEntries::all())
            if (std::strcmp (named.name, OSTRA_FUZZ_TARGET) == 0)
                return named.entry;

        std::fprintf (stderr, "no fuzz entry named %s\n", OSTRA_FUZZ_TARGET);
        std::abort();
    }();

    if (const auto broken = entry (data, size); broken.isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\n", OSTRA_FUZZ_TARGET, broken.toRawUTF8());
        // Aborting makes libFuzzer treat the broken promise as a crash and keep the input.
        std::abort();
    }

    return 0;
}
