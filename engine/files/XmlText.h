// The text of an office document's XML part (word/document.xml, xl/sharedStrings.xml, content.xml
// ...) with the tags taken out, block by block, so that a number split across runs is one number.
#pragma once

#include <string>
#include <string_view>

namespace ondrel {

// How tags separate the text they leave:
//   - nothing between runs, spans and the like: "<w:t>4111 1111</w:t></w:r><w:r><w:t> 1111"
//     reads "4111 1111 1111";
//   - a newline where a paragraph, heading, table row or cell, list item, shared string or a
//     spreadsheet cell's value or formula ends, and for a line break (br, cr, line-break); a tab
//     for tab, a space for OpenDocument's s (an extra space);
//   - white space alone between two tags across a line break is the file's indentation, dropped.
// Comments, processing instructions, declarations and attributes give nothing; CDATA gives its
// text. The five named entities and numeric character references are decoded; anything else
// after & stays as written.
class TXmlText
{
public:
    // Appends the text of in, the next bytes of the part, to out.
    void Feed(std::string_view in, std::string& out);
    // The end of the part: an entity left open is kept as written.
    void Finish(std::string& out);

private:
    enum class TState { Text, Entity, TagOpen, TagName, TagBody, Bang, Comment, CData, Pi, Decl };

    void EndTag(std::string& out);
    void FlushEntity(std::string& out);
    void FlushPending(std::string& out);

    TState m_state = TState::Text;
    std::string m_held; // an entity's name, or what follows <! while it is being told apart
    std::string m_name; // the local name of the tag being read (lowercase not needed: XML is exact)
    bool m_nameTooLong = false;
    bool m_endTag = false;
    bool m_selfClosing = false;
    char m_quote = 0;
    // Dashes before a comment's end, brackets before CDATA's, a ? before a PI's: never above 2.
    int m_run = 0;
    // White space right after a tag, held until it is known whether text follows it.
    std::string m_pending;
    bool m_pendingNewline = false;
    bool m_afterTag = false;
};

} // namespace ondrel
