// How an office document's XML becomes the text scan searches: where tags leave nothing, a
// newline or a blank, entities decoded, and the same text however the XML is cut into blocks.
#include "files/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {
namespace {

std::string TextOf(const std::string& xml, std::size_t piece)
{
    TXmlText text;
    std::string out;
    for (std::size_t i = 0; i < xml.size(); i += piece)
        text.Feed(std::string_view(xml).substr(i, piece), out);
    text.Finish(out);
    return out;
}

TEST(XmlText, TagsLeaveTheTextAPersonWouldRead)
{
    const struct
    {
        const char* Name;
        std::string Xml;
        std::string Text;
    } cases[] = {
        { "runs join without a gap", "<w:r><w:t>4111 1111</w:t></w:r><w:r><w:t> 1111 1111</w:t></w:r>",
            "4111 1111 1111 1111" },
        { "paragraphs and cells end lines", "<w:p>a</w:p><w:p/><w:tc>b</w:tc><c><v>1</v></c>", "a\n\nb\n1\n\n" },
        { "line breaks, tabs and extra spaces", "a<w:br/>b<w:tab/>c<text:s/>d<text:line-break/>e", "a\nb\tc d\ne" },
        { "the five entities and character references", "&lt;&gt;&amp;&quot;&apos; &#52;&#x31;&#X31; &#x20AC;&#128512;",
            "<>&\"' 41&#X31; \xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "what is no entity stays as written", "a & b &nosuch; &#xD800; &#0; &#x110000; &unterminated",
            "a & b &nosuch; &#xD800; &#0; &#x110000; &unterminated" },
        { "attributes, even with > in them, give nothing", R"(<a x="1>2" y='4111111111111111'>t</a>)", "t" },
        { "comments, declarations and instructions give nothing",
            "<?xml version=\"1.0\"?><!DOCTYPE d><!-- 4111 -- x -->a<?pi x?>b<!---->c", "abc" },
        { "CDATA is text, brackets and all", "<![CDATA[a]b]]c<d>]]]>e", "a]b]]c<d>]e" },
        { "indentation between tags is dropped", "<p>\n  <r>a</r>\n  <r>b</r>\n</p>\n", "ab\n" },
        { "a blank between tags on one line is kept", "<w:t>4111</w:t><w:t> </w:t><w:t>1111</w:t>", "4111 1111" },
        { "text keeps its own line breaks", "<t>a\r\nb</t>", "a\r\nb" },
        { "an unfinished tag at the end gives nothing", "a<w:t x=\"", "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const std::size_t piece : { c.Xml.size() + 1, std::size_t { 1 }, std::size_t { 2 }, std::size_t { 3 } })
            EXPECT_EQ(TextOf(c.Xml, piece), c.Text) << "in pieces of " << piece;
    }
}

} // namespace
} // namespace ondrel
