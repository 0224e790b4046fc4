#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** XML text from outside the program (the settings file, documents stored in
    it), given to JUCE's XML reader only when that reader can take it.

    JUCE 7.0.5's reader steps past the end of text that is not valid UTF-8, and
    never returns from a processing instruction ("<?...?>") inside an element
    that text follows. The program writes neither: its documents are UTF-8 and
    carry one declaration, at the start, and no element mixes text and elements.

    Threads: [any thread]; pure functions.
*/
namespace StoredXml
{
    /** Far above any settings file or document the program writes. */
    inline constexpr juce::int64 maxBytes = 4 * 1024 * 1024;

    /** True for text of at most maxBytes that is valid UTF-8 and holds no
        processing instruction other than a declaration at its start. */
    bool isParsable (const char* utf8, size_t numBytes);

    /** True when an element in the tree holds text and, after it, an element:
        JUCE's single-line writer, which the settings file's reader uses for a
        value stored as XML, then writes a null line ending. */
    bool hasTextBeforeAnElement (const juce::XmlElement& element);

    /** The document, or null when the text is refused or not well-formed XML. */
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
}
