/*
 * Tests OscDatagramReader::read against datagrams built byte by byte. Small helpers pad strings,
 * write big-endian words and frame bundles. One test reads each argument type, bundles and the
 * deepest nesting allowed; the other gives a list of datagrams, each of which read must refuse by
 * returning no value.
 */
#include "OscDatagramReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // OSC strings are zero-terminated and padded with zeros to whole words.
    Bytes padded (const std::string& text)
    {
        Bytes bytes (text.begin(), text.end());
        // Always adds at least one zero terminator: "/tap" (4 bytes) becomes 8, "#bundle" (7)
        // becomes 8, and "," (1) becomes 4.
        bytes.resize ((text.size() / 4 + 1) * 4, 0);
        return bytes;
    }

    Bytes word (juce::uint32 value)
    {
        // Most significant byte first, as OSC orders its words.
        return { (juce::uint8) (value >> 24), (juce::uint8) (value >> 16), (juce::uint8) (value >> 8), (juce::uint8) value };
    }

    // Takes a by value, so a chain such as a + b + c builds one vector from left to right.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    Bytes bundleOf (const std::vector<Bytes>& elements)
    {
        // The time tag words 0 and 1 form the 64-bit value 1, which OSC reads as "immediately".
        auto bytes = padded ("#bundle") + word (0) + word (1);

        // Each element is preceded by a word holding its size in bytes.
        for (const auto& element : elements)
            bytes = bytes + word ((juce::uint32) element.size()) + element;

        return bytes;
    }

    // "/tap" with one int 1: 8 + 4 + 4 = 16 bytes.
    const Bytes tapOne = padded ("/tap") + padded (",i") + word (1);

    Bytes nestedBundles (int depth)
    {
        // Depth 0 is the bare message. Each step wraps the whole of the previous datagram as a
        // bundle's only element, which adds 16 header bytes and a 4-byte size.
        auto bytes = tapOne;

        for (int i = 0; i < depth; ++i)
            bytes = bundleOf ({ bytes });

        return bytes;
    }

    std::optional<juce::OSCBundle::Element> read (const Bytes& bytes)
    {
        return OscDatagramReader::read (bytes.data(), bytes.size());
    }
}

TEST (OscDatagramReader, ReadsWellFormedMessagesAndBundles)
{
    const auto tap = read (tapOne);
    ASSERT_TRUE (tap.has_value() && tap->isMessage());
    EXPECT_EQ (tap->getMessage().getAddressPattern().toString(), "/tap");
    ASSERT_EQ (tap->getMessage().size(), 1);
    EXPECT_EQ (tap->getMessage()[0].getInt32(), 1);

    // Every argument type JUCE's messages hold, with a UTF-8 string and a
    // blob that needs padding.
    const auto all = read (padded ("/a/b*") + padded (",ifsbr") + word ((juce::uint32) -7) + word (0x3fc00000)
                           + padded ("h\xc3\xa9") + word (5) + Bytes { 1, 2, 3, 4, 5, 0, 0, 0 } + word (0x11223344));
    ASSERT_TRUE (all.has_value() && all->isMessage());
    const auto& m = all->getMessage();
    ASSERT_EQ (m.size(), 5);
    EXPECT_EQ (m[0].getInt32(), -7);
    EXPECT_EQ (m[1].getFloat32(), 1.5f);
    EXPECT_EQ (m[2].getString(), juce::String (juce::CharPointer_UTF8 ("h\xc3\xa9")));
    // The blob comes back without its three padding bytes.
    EXPECT_EQ (m[3].getBlob(), juce::MemoryBlock ("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ (m[4].getColour().toInt32(), 0x11223344u);

    // No arguments at all, and a bundle of two messages.
    EXPECT_TRUE (read (padded ("/resync") + padded (",")).has_value());

    const auto bundle = read (bundleOf ({ tapOne, padded ("/resync") + padded (",f") + word (0x3f800000) }));
    ASSERT_TRUE (bundle.has_value() && bundle->isBundle());
    ASSERT_EQ (bundle->getBundle().size(), 2);
    EXPECT_EQ (bundle->getBundle()[1].getMessage().getAddressPattern().toString(), "/resync");

    // The deepest nesting allowed is read; one level more is among the refusals below.
    EXPECT_TRUE (read (nestedBundles (OscDatagramReader::maxBundleDepth)).has_value());
}

TEST (OscDatagramReader, RefusesEveryDatagramThatBreaksTheFormat)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };

    // Found by fuzzing: JUCE's own reader copies out of bounds on it.
    const Bytes invalidUtf8Address { 0x2f, 0x7b, 0x48, 0x48, 0x48, 0x48, 0x23, 0x48, 0x48, 0xaf, 0xb7,
                                     0xb7, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x48 };

    // Several cases differ from a well-formed datagram in one respect only. "The same in whole
    // words" drops the last byte (21 to 20) and adds valid tags and an int. A size of 8 cuts
    // tapOne off after its address. 2^32 - 4 is a whole number of words that wraps an offset. The
    // last case is 8 + 4 + 4 + 65500 = 65516 bytes, above the 65507-byte limit of an IPv4 UDP
    // payload.
    const Case cases[] = {
        { "empty", {} },
        { "the fuzzer's datagram", invalidUtf8Address },
        { "the same in whole words", Bytes (invalidUtf8Address.begin(), invalidUtf8Address.end() - 1) + padded (",i") + word (1) },
        { "not whole words", tapOne + Bytes { 0 } },
        { "bytes after the message", tapOne + word (0) },
        { "address without its zero", Bytes { '/', 't', 'a', 'p' } },
        { "non-zero padding", Bytes { '/', 't', 'a', 'p', 0, 0, 0, 1 } + padded (",i") + word (1) },
        { "address byte above ASCII", padded ("/t\xaf") + padded (",i") + word (1) },
        { "space in the address", padded ("/t p") + padded (",i") + word (1) },
        { "control byte in the address", padded ("/t\x01p") + padded (",i") + word (1) },
        { "'#' in an address part", padded ("/t#p") + padded (",i") + word (1) },
        { "address without the slash", padded ("tap") + padded (",i") + word (1) },
        { "type tags without the comma", padded ("/tap") + padded ("i") + word (1) },
        { "no type tags", padded ("/tap") },
        { "a type JUCE cannot hold", padded ("/tap") + padded (",h") + word (0) + word (1) },
        { "the promised int is missing", padded ("/tap") + padded (",i") },
        { "string argument of invalid UTF-8", padded ("/tap") + padded (",s") + padded ("\xc3(") },
        { "blob of negative size", padded ("/tap") + padded (",b") + word (0xffffffff) + word (0) },
        { "blob longer than the datagram", padded ("/tap") + padded (",b") + word (64) + word (0) },
        { "blob with non-zero padding", padded ("/tap") + padded (",b") + word (1) + Bytes { 7, 7, 0, 0 } },
        { "bundle tag misspelt", padded ("#bundlx") + word (0) + word (1) + word ((juce::uint32) tapOne.size()) + tapOne },
        { "bundle without its time tag", padded ("#bundle") },
        { "element of size 0", padded ("#bundle") + word (0) + word (1) + word (0) },
        { "element size not whole words", padded ("#bundle") + word (0) + word (1) + word (13) + tapOne + Bytes { 0, 0, 0, 0 } },
        { "element longer than the datagram", padded ("#bundle") + word (0) + word (1) + word (4096) + tapOne },
        { "element size of 2^32 - 4", padded ("#bundle") + word (0) + word (1) + word (0xfffffffc) + tapOne },
        { "element shorter than its message", padded ("#bundle") + word (0) + word (1) + word (8) + tapOne },
        { "element neither message nor bundle", bundleOf ({ padded ("xtap") + padded (",i") + word (1) }) },
        { "bundles nested too deep", nestedBundles (OscDatagramReader::maxBundleDepth + 1) },
        { "larger than a datagram can be", padded ("/tap") + padded (",b") + word (65500) + Bytes (65500, 0) },
    };

    // Checked one by one, so each failure names its case.
    for (const auto& c : cases)
        EXPECT_FALSE (read (c.bytes).has_value()) << c.what;
}
