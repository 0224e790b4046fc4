/*
 * Decides whether an OSC address pattern matches one address by splitting both on '/' and running
 * a PartMatcher on each pair of parts in turn. A pattern with no wildcard characters is compared
 * as plain text instead. Each PartMatcher reads its pattern part once, left to right, and keeps a
 * bitmask of the address positions reachable so far. A literal or '?' moves each position on by
 * one, '*' fills a range of positions, and "{...}" or "[...]" moves positions by what they match.
 * A single optional step counter is shared by all parts.
 */
#include "OscPatternMatcher.h"

#include <cstdint>
#include <algorithm>
#include <vector>

namespace
{
    using Positions = std::uint64_t; // bit k: the first k characters of the address are matched

    // k must stay below 64 for the shift to be defined; run refuses parts of 64 or more
    // characters, so bit (n) is always defined.
    constexpr Positions bit (int k) noexcept { return (Positions) 1 << k; }

    // Index of the lowest set bit. p must be nonzero or this never ends; in run, the loop only
    // continues while reached is nonzero.
    int lowest (Positions p) noexcept
    {
        int k = 0;
        while ((p & bit (k)) == 0)
            ++k;
        return k;
    }

    /** Characters in a "[...]" set; the pattern holds printable ASCII only. */
    struct CharSet
    {
        // Codes 0 to 127 in two words: word c >> 6, bit c & 63; for example 'a' (97) is word 1,
        // bit 33.
        std::uint64_t words[2] {};
        // Set by any add, even of a character above 127 that sets no bit; charSet uses it to allow
        // a leading '!' and to require a start before a range.
        bool empty = true;

        void add (juce::juce_wchar c) noexcept
        {
            empty = false;
            if (c >= 0 && c < 128)
                words[c >> 6] |= (std::uint64_t) 1 << (c & 63);
        }

        bool contains (juce::juce_wchar c) const noexcept
        {
            return c >= 0 && c < 128 && (words[c >> 6] >> (c & 63)) & 1u;
        }
    };

    /** One part of the pattern (between slashes) against one part of the address. */
    class PartMatcher
    {
    public:
        // stepCount may be null.
        PartMatcher (const juce::String& patternPart, const juce::String& addressPart, int* stepCount)
            : pattern (characters (patternPart)), address (characters (addressPart)), n ((int) address.size()), steps (stepCount)
        {
            jassert (n < 64);
        }

        bool run()
        {
            if (n >= 64)
                return false;

            // Before any pattern character, only the empty prefix of the address is matched.
            Positions reached = bit (0);
            const auto end = (int) pattern.size();
            int i = 0;

            // Stops as soon as no position is reachable, because nothing later can match then.
            while (i < end && reached != 0)
            {
                count();
                const auto c = pattern[(size_t) i++];

                switch (c)
                {
                    case '?':
                        reached = advance (reached, [] (juce::juce_wchar) { return true; });
                        break;

                    case '*':
                        // At the end of the address a '*' succeeds only as the
                        // pattern's last character, as in JUCE's matcher.
                        if (i == end)
                            return true;

                        // Every position from the lowest reached up to n - 1, with bit n excluded.
                        // For example, reached bits {2, 4} with n = 6 become bits 2 to 5; if the
                        // lowest is already n, nothing is reached.
                        reached = lowest (reached) >= n ? 0 : (bit (n) - 1) & ~(bit (lowest (reached)) - 1);
                        break;

                    case '{':
                        if (! stringSet (i, reached))
                            return false;
                        break;

                    case '[':
                        if (! charSet (i, reached))
                            return false;
                        break;

                    default:
                        reached = advance (reached, [c] (juce::juce_wchar a) { return a == c; });
                        break;
                }
            }

            // A match needs the whole address consumed, which is position n.
            return (reached & bit (n)) != 0;
        }

    private:
        // Each pattern character costs n + 1 steps, one per address position, which gives the
        // bound stated in the header.
        void count() noexcept
        {
            if (steps != nullptr)
                *steps += n + 1;
        }

        template <typename Accepts>
        Positions advance (Positions reached, Accepts accepts) const
        {
            // Only positions below n can advance, and a position advances only when its address
            // character is accepted.
            Positions next = 0;

            for (int k = 0; k < n; ++k)
                if ((reached & bit (k)) != 0 && accepts (address[(size_t) k]))
                    next |= bit (k + 1);

            return next;
        }

        // "{a,b,...}": any of the strings, taken literally. False when unterminated.
        bool stringSet (int& i, Positions& reached)
        {
            const auto end = (int) pattern.size();
            Positions next = 0;
            int start = i;

            for (; i < end; ++i)
            {
                count();
                const auto c = pattern[(size_t) i];

                if (c != ',' && c != '}')
                    continue;

                // An empty alternative, as in "{,a}", has length 0 and keeps every reached
                // position.
                const auto length = i - start;

                for (int k = 0; k + length <= n; ++k)
                    if ((reached & bit (k)) != 0
                        && std::equal (pattern.begin() + start, pattern.begin() + i, address.begin() + k))
                        next |= bit (k + length);

                // next gathers the results of all alternatives; reached is replaced only at '}',
                // so each alternative starts from the same positions.
                start = i + 1;

                if (c == '}')
                {
                    ++i;
                    reached = next;
                    return true;
                }
            }

            return false;
        }

        // "[abc]", "[a-z]", "[!abc]": one character in (or not in) the set; an
        // empty set matches no character. False for an unterminated set and
        // for ranges JUCE's matcher refuses.
        bool charSet (int& i, Positions& reached)
        {
            const auto end = (int) pattern.size();
            CharSet set;
            bool negated = false;
            // The last character added, which is where a following range starts.
            juce::juce_wchar last = 0;

            while (i < end)
            {
                count();
                const auto c = pattern[(size_t) i++];

                if (c == ']')
                {
                    if (! set.empty)
                        reached = advance (reached, [&] (juce::juce_wchar a) { return set.contains (a) != negated; });

                    return true;
                }

                if (c == '-')
                {
                    // The range's end is looked at but left for the loop, which
                    // adds it once more; a '-' before ']' is a plain '-'.
                    const auto rangeEnd = i < end ? pattern[(size_t) i] : (juce::juce_wchar) 0;

                    if (rangeEnd == ']')
                    {
                        set.add ('-');
                        last = '-';
                        continue;
                    }

                    if (rangeEnd == ',' || rangeEnd == '{' || rangeEnd == '}' || set.empty)
                        return false;

                    // For "[a-c]", 'a' sets last, then the '-' adds 'b' and 'c'. A range whose end
                    // is below last adds nothing.
                    for (auto r = last; r < rangeEnd && r < 128;)
                        set.add (++r);

                    last = juce::jmax (last, rangeEnd);
                    continue;
                }

                // '!' negates only as the set's first character; anywhere else it is a member.
                if (c == '!' && set.empty && ! negated)
                {
                    negated = true;
                    continue;
                }

                set.add (c);
                last = c;
            }

            return false;
        }

        // Indexed by position: juce::String's operator[] walks from the start.
        static std::vector<juce::juce_wchar> characters (const juce::String& text)
        {
            std::vector<juce::juce_wchar> result;
            // Decoded to code points once, so that indexing by position is direct.
            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                result.push_back (p.getAndAdvance());
            return result;
        }

        const std::vector<juce::juce_wchar> pattern;
        const std::vector<juce::juce_wchar> address;
        const int n;
        int* steps;
    };

    juce::StringArray parts (const juce::String& text)
    {
        juce::StringArray result;
        // Empty tokens from leading, trailing or doubled slashes are removed, so "/a//b" has two
        // parts.
        result.addTokens (text, "/", juce::StringRef());
        result.removeEmptyStrings (false);
        return result;
    }
}

bool OscPatternMatcher::matches (const juce::String& pattern, const juce::String& address, int* steps)
{
    const auto trimmed = pattern.trimCharactersAtEnd ("/");

    // With no wildcard characters, the strings are compared as text, with trailing slashes ignored
    // on both sides.
    if (! trimmed.containsAnyOf ("*?{}[]"))
        return trimmed == address.trimCharactersAtEnd ("/");

    const auto patternParts = parts (trimmed);
    const auto addressParts = parts (address);

    // A wildcard never spans a '/', so the part counts must be equal.
    if (patternParts.size() != addressParts.size())
        return false;

    for (int p = 0; p < patternParts.size(); ++p)
        if (! PartMatcher (patternParts[p], addressParts[p], steps).run())
            return false;

    return true;
}
