/*
 * Checks the writing and reading of MIDI mappings as an XML document. write turns a MappingSet
 * into CRLF text in a fixed layout, and read parses text back into an existing set, returning
 * whether it parsed. read merges: an entry keeps its value unless the document names its object.
 * When the document fails to parse, the set is left as it was.
 */
#include "MappingDocument.h"
#include "MappingEntry.h"

#include <gtest/gtest.h>

TEST (MappingDocument, TapAndResyncOnNotes36And37InTheStoredLayout)
{
    // Each entry's fields are, in order, isNote, channel, number, onVelocity and offVelocity, as
    // the expected attributes show.
    const MappingSet set { { "TAP", { true, 1, 36, 127, 0 } }, { "RESYNC", { true, 1, 37, 127, 0 } } };

    // Declaration, empty line, CRLF, two spaces per level, and "offVelocity"
    // wrapped: an indent of ten (two for the level, seven for "MAPPING", one
    // for the bracket), then the space that precedes every attribute, so it
    // lines up under "object".
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<MAPPINGS>\r\n"
        "  <MAPPING object=\"RESYNC\" isNote=\"1\" channel=\"1\" number=\"37\" onVelocity=\"127\"\r\n"
        "          "
        " offVelocity=\"0\"/>\r\n"
        "  <MAPPING object=\"TAP\" isNote=\"1\" channel=\"1\" number=\"36\" onVelocity=\"127\"\r\n"
        "          "
        " offVelocity=\"0\"/>\r\n"
        "</MAPPINGS>\r\n";

    // The expected text fixes the order of entries: RESYNC is written before TAP, even though TAP
    // is listed first in the set.
    const auto written = MappingDocument::write (set);
    EXPECT_EQ (written.toStdString(), expected.toStdString());

    MappingSet readBack;
    ASSERT_TRUE (MappingDocument::read (written, readBack));
    // Reading the written text back must give an equal set, so layout and values survive a round
    // trip.
    EXPECT_EQ (readBack, set);
}

TEST (MappingDocument, EmptySetIsTheRootAlone)
{
    EXPECT_EQ (MappingDocument::write ({}), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MAPPINGS/>\r\n");
}

TEST (MappingDocument, NegativeAndControllerValuesRoundTrip)
{
    // A controller with a negative channel and a negative velocity must read back unchanged.
    const MappingSet set { { "X", { false, -3, 0, -1, 127 } } };
    MappingSet readBack;
    ASSERT_TRUE (MappingDocument::read (MappingDocument::write (set), readBack));
    EXPECT_EQ (readBack, set);
}

TEST (MappingDocument, ReadingMergesAndToleratesWhatTheReaderMeets)
{
    const MappingSet before { { "TAP", { true, 1, 36, 127, 0 } }, { "RESYNC", { false, 2, 7, 100, 1 } } };

    struct Case
    {
        const char* what;
        const char* document;
        MappingSet expected;
        bool parses;
    };

    // Worked numbers from the cases: " -4" reads -4, "3abc" reads 3, "abc" reads 0, and "+7x"
    // reads 7; 99999999999 reads 2147483647 and -99999999999 reads -2147483647. An isNote of " y"
    // still counts as a note.
    const Case cases[] = {
        { "root without children changes nothing",
          "<MAPPINGS/>", before, true },
        { "not XML changes nothing",
          "<MAPPINGS><MAPPING object=\"TAP\"", before, false },
        { "other tag names read alike, isNote \"true\" is a note",
          "<ROOT><OTHER object=\"RESYNC\" isNote=\"true\" channel=\"5\" number=\"60\" onVelocity=\"1\" offVelocity=\"2\"/></ROOT>",
          { { "TAP", { true, 1, 36, 127, 0 } }, { "RESYNC", { true, 5, 60, 1, 2 } } },
          true },
        { "the later of two children with one name wins",
          "<MAPPINGS><MAPPING object=\"NEW\" channel=\"1\"/><MAPPING object=\"NEW\" channel=\"9\" number=\"3\"/></MAPPINGS>",
          { { "TAP", { true, 1, 36, 127, 0 } }, { "RESYNC", { false, 2, 7, 100, 1 } }, { "NEW", { false, 9, 3, 0, 0 } } },
          true },
        { "numbers stop at the first non-digit; no digits read 0",
          "<M><M object=\"TAP\" isNote=\" y\" channel=\"3abc\" number=\"abc\" onVelocity=\" -4\" offVelocity=\"+7x\"/></M>",
          { { "TAP", { true, 3, 0, -4, 7 } }, { "RESYNC", { false, 2, 7, 100, 1 } } },
          true },
        { "a plus sign is read like a minus sign; numbers past an int stop at its limit",
          "<M><M object=\"TAP\" channel=\"+3\" number=\" +60\" onVelocity=\"99999999999\" offVelocity=\"-99999999999\"/></M>",
          { { "TAP", { false, 3, 60, 2147483647, -2147483647 } }, { "RESYNC", { false, 2, 7, 100, 1 } } },
          true },
        { "text that is not valid UTF-8 changes nothing (the XML reader would step past its end)",
          "<MAPPINGS><MAPPING object=\"\xf4XYZ\" channel=\"5\"/></MAPPINGS>", before, false },
        { "a processing instruction inside an element changes nothing (the XML reader would never return)",
          "<MAPPINGS><?x?>y<MAPPING object=\"NEW\" channel=\"1\"/></MAPPINGS>", before, false },
        { "isNote other than 1, t, T, y, Y is a controller; missing object maps the empty name",
          "<M><M isNote=\"no\" channel=\"1\"/><M object=\"TAP\" isNote=\"0\"/></M>",
          { { "", { false, 1, 0, 0, 0 } }, { "TAP", { false, 0, 0, 0, 0 } }, { "RESYNC", { false, 2, 7, 100, 1 } } },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh copy of before, so merged entries and untouched ones can
        // both be checked.
        auto set = before;
        // The document passes through fromUTF8 so that the case with invalid bytes reaches read
        // exactly as written.
        EXPECT_EQ (MappingDocument::read (juce::String::fromUTF8 (c.document), set), c.parses);
        EXPECT_EQ (set, c.expected);
    }
}
