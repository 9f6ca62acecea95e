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

// A run of brackets or dashes of any length goes out as it comes: what is held back between blocks
// stays a few bytes, and no count of the run can overflow (a CDATA of 2^31 brackets did).
TEST(XmlText, LongRunsGoOutAsTheyComeNotAtTheirEnd)
{
    constexpr std::size_t kBlock = 64 << 10;
    const struct
    {
        const char* Name;
        std::string Open;
        char Fill;
        std::string Close;
        std::size_t Text; // how many of the fill characters are text
    } cases[] = {
        { "brackets in CDATA", "<t><![CDATA[", ']', "]]></t>", 16 * kBlock },
        { "brackets in CDATA, no end", "<t><![CDATA[", ']', "", 16 * kBlock },
        { "dashes in a comment", "<t>a<!--", '-', "-->b</t>", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TXmlText text;
        std::string out;
        std::size_t total = 0;
        text.Feed(c.Open, out);
        total += out.size();
        const std::string block(kBlock, c.Fill);
        for (int i = 0; i < 16; ++i) {
            out.clear();
            text.Feed(block, out);
            EXPECT_LE(out.size(), block.size());
            if (c.Text > 0) {
                EXPECT_GE(out.size() + 2, block.size()) << "block " << i;
            }
            total += out.size();
        }
        out.clear();
        text.Feed(c.Close, out);
        text.Finish(out);
        total += out.size();
        EXPECT_EQ(total, c.Text + (c.Text == 0 ? 2 : 0));
    }
}

} // namespace
} // namespace ondrel
