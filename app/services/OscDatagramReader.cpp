/*
 * Parses one OSC datagram into JUCE's message or bundle types through a bounds-checked Cursor and
 * refuses the whole datagram at the first fault. read checks the overall size and passes a Cursor
 * to readElement, which chooses readMessage or readBundle by the first byte. readBundle gives each
 * element its own Cursor of exactly the declared size and recurses with the depth raised by one.
 * Each reader returns an empty optional rather than a partial result. A message must use up its
 * Cursor to the last byte.
 */
#include "OscDatagramReader.h"

#include <cstring>

namespace
{
    /** A cursor over the datagram that never reads past its end. */
    class Cursor final
    {
    public:
        Cursor (const juce::uint8* d, size_t n) : data (d), size (n) {}

        // position never passes size: word, string and blob check remaining before they advance,
        // and take is only called with a count already checked.
        size_t remaining() const noexcept { return size - position; }
        size_t getPosition() const noexcept { return position; }
        // Returns 0 at the end, which readElement treats as neither a message nor a bundle.
        juce::uint8 peek() const noexcept { return position < size ? data[position] : 0; }

        std::optional<juce::uint32> word()
        {
            if (remaining() < 4)
                return {};

            // OSC stores numbers big-endian; the value is returned in host order.
            const auto value = juce::ByteOrder::bigEndianInt (data + position);
            position += 4;
            return value;
        }

        /** A zero-terminated string padded with zeros to a multiple of four bytes. */
        std::optional<juce::String> string (bool addressCharactersOnly)
        {
            const auto* begin = data + position;
            // The search is bounded by remaining, so an unterminated string is detected without
            // reading past the end.
            const auto* end = static_cast<const juce::uint8*> (std::memchr (begin, 0, remaining()));

            if (end == nullptr)
                return {};

            const auto length = (size_t) (end - begin);
            // The terminator always counts, so a string takes 1 to 4 bytes of zero padding; for
            // example, "/tap" (length 4) takes 8 bytes and "/a" takes 4.
            const auto padded = (length / 4 + 1) * 4;

            if (padded > remaining())
                return {};

            for (auto i = length; i < padded; ++i)
                if (begin[i] != 0)
                    return {};

            juce::String text;

            if (addressCharactersOnly)
            {
                // Address and type tag strings accept only printable ASCII from '!' to '~', with
                // no spaces or control bytes.
                for (size_t i = 0; i < length; ++i)
                    if (begin[i] <= ' ' || begin[i] > '~')
                        return {};

                text = juce::String (juce::CharPointer_ASCII (reinterpret_cast<const char*> (begin)), length);
            }
            else
            {
                // Argument strings must be valid UTF-8 before JUCE converts them.
                if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (begin), (int) length))
                    return {};

                text = juce::String::fromUTF8 (reinterpret_cast<const char*> (begin), (int) length);
            }

            position += padded;
            return text;
        }

        std::optional<juce::MemoryBlock> blob()
        {
            const auto count = word();

            // The count is read unsigned and must fit in the bytes that follow it.
            if (! count.has_value() || *count > remaining())
                return {};

            // Rounded up to a multiple of four; for example, a 5-byte blob takes 8 bytes, and the
            // three padding bytes must be zero, while a count of 0 gives an empty blob.
            const auto padded = ((size_t) *count + 3) / 4 * 4;

            if (padded > remaining())
                return {};

            for (auto i = (size_t) *count; i < padded; ++i)
                if (data[position + i] != 0)
                    return {};

            juce::MemoryBlock block (data + position, (size_t) *count);
            position += padded;
            return block;
        }

        /** The part of the datagram from here that is count bytes long. */
        Cursor take (size_t count)
        {
            // The part points into the same datagram bytes, and the caller has already checked
            // count against remaining.
            Cursor part (data + position, count);
            position += count;
            return part;
        }

    private:
        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };

    float floatFromBits (juce::uint32 bits)
    {
        float value;
        // Copying the bits keeps the exact float value that was sent, without type punning.
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // Declared in advance because readBundle and readElement call each other.
    std::optional<juce::OSCBundle::Element> readElement (Cursor& in, int depth);

    std::optional<juce::OSCMessage> readMessage (Cursor& in)
    {
        const auto address = in.string (true);

        if (! address.has_value() || ! address->startsWithChar ('/'))
            return {};

        const auto types = in.string (true);

        if (! types.has_value() || ! types->startsWithChar (','))
            return {};

        try
        {
            juce::OSCMessage message { juce::OSCAddressPattern (*address) };

            // Each type tag character after the comma reads one argument, in order; a tag of ","
            // alone gives a message with no arguments.
            for (auto t = types->getCharPointer() + 1; ! t.isEmpty(); ++t)
            {
                switch (*t)
                {
                    case 'i':
                    case 'f':
                    case 'r':
                    {
                        const auto value = in.word();

                        if (! value.has_value())
                            return {};

                        // The same 32-bit word is read as a signed integer for 'i', as float bits
                        // for 'f', and as a packed colour for 'r'.
                        if (*t == 'i')
                            message.addInt32 ((juce::int32) *value);
                        else if (*t == 'f')
                            message.addFloat32 (floatFromBits (*value));
                        else
                            message.addColour (juce::OSCColour::fromInt32 (*value));

                        break;
                    }

                    case 's':
                    {
                        const auto text = in.string (false);

                        if (! text.has_value())
                            return {};

                        message.addString (*text);
                        break;
                    }

                    case 'b':
                    {
                        const auto block = in.blob();

                        if (! block.has_value())
                            return {};

                        message.addBlob (*block);
                        break;
                    }

                    default:
                        // Types JUCE's messages cannot hold: the message is refused, as JUCE would.
                        return {};
                }
            }

            // Bytes left after the last argument refuse the message; inside a bundle the cursor
            // ends exactly at the element's declared size.
            if (in.remaining() != 0)
                return {};

            return message;
        }
        catch (const juce::OSCFormatError&)
        {
            // An address JUCE's pattern refuses (a '#' or a space in a part).
            return {};
        }
    }

    std::optional<juce::OSCBundle> readBundle (Cursor& in, int depth)
    {
        // The top level is depth 0, so with maxBundleDepth 8 bundles nest through depth 7 and one
        // at depth 8 is refused.
        if (depth >= OscDatagramReader::maxBundleDepth)
            return {};

        const auto tag = in.string (true);
        const auto high = in.word();
        const auto low = in.word();

        if (! tag.has_value() || *tag != "#bundle" || ! high.has_value() || ! low.has_value())
            return {};

        // The two words form the 64-bit time tag, high word first.
        juce::OSCBundle bundle (juce::OSCTimeTag (((juce::uint64) *high << 32) | *low));

        // A bundle with no elements after its header is accepted as an empty bundle.
        while (in.remaining() > 0)
        {
            const auto size = in.word();

            // Each element size must be a nonzero multiple of four that fits in what is left,
            // which keeps every element aligned and inside the bundle.
            if (! size.has_value() || *size == 0 || *size % 4 != 0 || *size > in.remaining())
                return {};

            // The element gets a cursor of its own, so it cannot read into the next element.
            auto part = in.take (*size);
            auto element = readElement (part, depth + 1);

            if (! element.has_value())
                return {};

            bundle.addElement (*element);
        }

        return bundle;
    }

    std::optional<juce::OSCBundle::Element> readElement (Cursor& in, int depth)
    {
        // A first byte of '/' starts a message and '#' starts a bundle; any other byte refuses the
        // datagram.
        if (in.peek() == '/')
        {
            if (auto message = readMessage (in))
                return juce::OSCBundle::Element (*message);
        }
        else if (in.peek() == '#')
        {
            if (auto bundle = readBundle (in, depth))
                return juce::OSCBundle::Element (*bundle);
        }

        return {};
    }
}

std::optional<juce::OSCBundle::Element> OscDatagramReader::read (const void* data, size_t size)
{
    // The datagram must be a whole number of four-byte words from 4 up to maxDatagramBytes; for
    // example, 65508 bytes are refused.
    if (data == nullptr || size < 4 || size % 4 != 0 || size > (size_t) maxDatagramBytes)
        return {};

    Cursor in (static_cast<const juce::uint8*> (data), size);
    return readElement (in, 0);
}
