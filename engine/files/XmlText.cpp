/*
 * A state machine that turns XML into plain text. Feed keeps its position in members, so a block
 * may end anywhere, even inside a tag name or an entity, and the next call goes on from there.
 * Text leads to Entity or TagOpen, TagOpen branches by the byte it sees, and the branches come
 * back to Text. EndTag adds the separator SeparatorAfter picks; white space that follows waits in
 * m_pending until a later byte shows whether it is indentation. Finish writes what is still held
 * and resets the object.
 */
#include "files/XmlText.h"

#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ondrel {

namespace {

// Longer white space between tags is indentation or padding: its exact length never matters.
constexpr std::size_t kMaxPending = 64;
constexpr std::size_t kMaxEntity = 10; // "#x10FFFF" and a little room
// Names are compared only with the short list in SeparatorAfter, whose longest has 18 letters and
// hyphens, so a longer name needs no storing.
constexpr std::size_t kMaxName = 32;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameEnd(char c)
{
    return IsSpace(c) || c == '/' || c == '>';
}

// Any other byte ends the attempt, so the blank in "A & B" shows at once that this & is plain
// text.
bool IsEntityChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// The character an entity stands for, or false when it is not one this reader knows.
bool DecodeEntity(std::string_view name, std::string& out)
{
    // Nothing is appended to out on a false return, so the caller can write the entity as it
    // stood.
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed { { { "lt", '<' }, { "gt", '>' },
        { "amp", '&' }, { "quot", '"' }, { "apos", '\'' } } };
    for (const auto& [entity, c] : kNamed) {
        if (name == entity) {
            out.push_back(c);
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#')
        return false;
    // Only a small x marks hex; in "#X41" the X is taken for a decimal digit and refused.
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return false;
    std::uint32_t value = 0;
    for (const char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // "#x41" gives 4, then 4 * 16 + 1 = 65, the letter A.
        value = value * (hex ? 16 : 10) + digit;
        // Tested after each digit, which keeps value far from overflow: the largest it can reach
        // is 0x10FFFF * 16 + 15, well within 32 bits.
        if (value > 0x10FFFF)
            return false;
    }
    // XML allows neither NUL nor a surrogate as a character, so such a reference stays as written.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    AppendCodePoint(out, value);
    return true;
}

// What the end of an element leaves in the text, by its name without the prefix.
const char* SeparatorAfter(std::string_view name, bool closing)
{
    // Empty elements that stand for a character wherever they are.
    if (name == "br" || name == "cr" || name == "line-break")
        return "\n";
    if (name == "tab")
        return "\t";
    if (name == "s")
        return " ";
    if (!closing)
        return nullptr;
    // Without prefixes one list serves several formats: w:p and text:p are both p.
    static constexpr std::array<std::string_view, 13> kBlocks { "p", "h", "tr", "tc", "c", "row", "si", "v", "f",
        "table-cell", "covered-table-cell", "table-row", "list-item" };
    return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end() ? "\n" : nullptr;
}

} // namespace

// Ends the wait after a tag. When the caller has emptied m_pending first, this only resets the two
// flags.
void TXmlText::FlushPending(std::string& out)
{
    out += m_pending;
    m_pending.clear();
    m_pendingNewline = false;
    m_afterTag = false;
}

// Puts back the & that the Text state had already passed over, then the name read so far.
void TXmlText::FlushEntity(std::string& out)
{
    out.push_back('&');
    out += m_held;
    m_held.clear();
}

// An end tag and a self-closing one both count as closing, so an empty cell still leaves its
// newline. The cut-off name of an overlong tag is never looked up, since its first 32 bytes are
// not its name.
void TXmlText::EndTag(std::string& out)
{
    if (!m_nameTooLong) {
        if (const char* separator = SeparatorAfter(m_name, m_endTag || m_selfClosing))
            out += separator;
    }
    m_state = TState::Text;
    m_afterTag = true;
}

// A branch that continues without moving p has changed the state, and the same byte is read again
// there. A new branch must do one or the other, or the loop never ends.
void TXmlText::Feed(std::string_view in, std::string& out)
{
    out.reserve(out.size() + in.size());
    const char* p = in.data();
    const char* const last = p + in.size();
    while (p != last) {
        const char c = *p;
        switch (m_state) {
        case TState::Text: {
            if (m_afterTag) {
                if (IsSpace(c)) {
                    if (m_pending.size() < kMaxPending)
                        m_pending.push_back(c);
                    // Noted even when m_pending is full, so a line break after 64 blanks still
                    // marks the run as indentation.
                    m_pendingNewline = m_pendingNewline || c == '\n' || c == '\r';
                    ++p;
                    continue;
                }
                if (c == '<') {
                    // White space alone between tags: kept only on one line, as in <w:t> </w:t>.
                    if (m_pendingNewline)
                        m_pending.clear();
                    FlushPending(out);
                } else {
                    // Text or an entity follows, so the held white space belongs to it and goes
                    // out first, line breaks included.
                    FlushPending(out);
                }
            }
            // The text up to the next tag or entity in one piece.
            const char* stop = p;
            while (stop != last && *stop != '<' && *stop != '&')
                ++stop;
            out.append(p, stop);
            p = stop;
            if (p == last)
                continue;
            m_state = *p == '<' ? TState::TagOpen : TState::Entity;
            ++p;
            continue;
        }
        case TState::Entity:
            if (c == ';') {
                if (!DecodeEntity(m_held, out)) {
                    FlushEntity(out);
                    out.push_back(';');
                }
                m_held.clear();
                m_state = TState::Text;
                ++p;
            } else if (IsEntityChar(c) && m_held.size() < kMaxEntity) {
                m_held.push_back(c);
                ++p;
            } else {
                // Not an entity: as written, and c is read again as text.
                FlushEntity(out);
                m_state = TState::Text;
            }
            continue;
        case TState::TagOpen:
            // The fields of the previous tag are cleared here, before its successor's first byte
            // is looked at.
            m_name.clear();
            m_nameTooLong = false;
            m_selfClosing = false;
            m_endTag = false;
            if (c == '/') {
                m_endTag = true;
                m_state = TState::TagName;
            } else if (c == '?') {
                m_run = 0;
                m_state = TState::Pi;
            } else if (c == '!') {
                m_held.clear();
                m_state = TState::Bang;
            } else {
                // c is already the first letter of the name, so it is left for TagName to read.
                m_state = TState::TagName;
                continue;
            }
            ++p;
            continue;
        case TState::TagName:
            if (IsNameEnd(c)) {
                m_quote = 0;
                m_state = TState::TagBody;
                continue;
            }
            // What came before the colon was a prefix: w:tr starts over and ends as tr. A prefix
            // over the limit does no harm either.
            if (c == ':') {
                m_name.clear();
                m_nameTooLong = false;
            } else if (m_name.size() < kMaxName) {
                m_name.push_back(c);
            } else {
                m_nameTooLong = true;
            }
            ++p;
            continue;
        case TState::TagBody:
            // Inside quotes a '>' or '/' is part of the attribute's value and neither ends the tag
            // nor closes it.
            if (m_quote != 0) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
                m_selfClosing = false;
            } else if (c == '>') {
                EndTag(out);
            } else if (!IsSpace(c)) {
                // Only a slash with nothing but white space between it and the '>' counts; any
                // later byte takes the mark back.
                m_selfClosing = c == '/';
            }
            ++p;
            continue;
        case TState::Bang: {
            static constexpr std::string_view kComment = "--";
            static constexpr std::string_view kCData = "[CDATA[";
            // The bytes are collected for as long as they could still begin one of the two
            // openings. The D of DOCTYPE fits neither, so it leads straight to Decl.
            m_held.push_back(c);
            ++p;
            if (m_held == kComment) {
                // The two dashes of the opening are not counted, so they cannot serve as the end
                // as well.
                m_run = 0;
                m_state = TState::Comment;
            } else if (m_held == kCData) {
                m_run = 0;
                m_state = TState::CData;
            } else if (kComment.substr(0, m_held.size()) != m_held && kCData.substr(0, m_held.size()) != m_held) {
                m_state = c == '>' ? TState::Text : TState::Decl;
                m_afterTag = true;
            }
            if (m_state != TState::Bang)
                m_held.clear();
            continue;
        }
        case TState::Comment:
            // m_run still counts the dashes before c here; updating it first would set it to 0 at
            // the '>' and no comment would end.
            if (c == '>' && m_run >= 2) {
                m_state = TState::Text;
                m_afterTag = true;
            }
            // Only the last two dashes can end the comment, so the count stops there.
            m_run = c == '-' ? std::min(m_run + 1, 2) : 0;
            ++p;
            continue;
        case TState::CData:
            if (c == ']') {
                // Only the last two brackets can be the end's "]]": one before them is text and
                // goes out now, so a run of any length holds back two bytes, not the run.
                if (m_run == 2) {
                    const char* stop = std::find_if(p, last, [](char d) { return d != ']'; });
                    out.append(static_cast<std::size_t>(stop - p), ']');
                    p = stop;
                    continue;
                }
                ++m_run;
            } else if (m_run == 0) {
                // The text up to the next bracket in one piece.
                const char* stop = std::find(p, last, ']');
                out.append(p, stop);
                p = stop;
                continue;
            } else if (c == '>' && m_run == 2) {
                m_run = 0;
                m_state = TState::Text;
                // Unlike after a tag, white space that follows is ordinary text and is not held
                // back.
                m_afterTag = false;
            } else {
                // The brackets held back were text after all: in "a]b" the ] goes out only when b
                // is read.
                out.append(static_cast<std::size_t>(m_run), ']');
                m_run = 0;
                out.push_back(c);
            }
            ++p;
            continue;
        case TState::Pi:
            // Needs the ? directly before it, so a lone '>' inside the instruction does not end
            // it.
            if (c == '>' && m_run == 1) {
                m_state = TState::Text;
                m_afterTag = true;
            }
            m_run = c == '?' ? 1 : 0;
            ++p;
            continue;
        case TState::Decl:
            if (c == '>') {
                m_state = TState::Text;
                m_afterTag = true;
            }
            ++p;
            continue;
        }
    }
}

void TXmlText::Finish(std::string& out)
{
    // Brackets held in an unclosed CDATA are text too; an unfinished tag or comment gives nothing.
    if (m_state == TState::Entity)
        FlushEntity(out);
    else if (m_state == TState::CData)
        out.append(static_cast<std::size_t>(m_run), ']');
    // White space after the last tag follows the rule for white space between tags.
    if (m_afterTag && !m_pendingNewline)
        out += m_pending;
    *this = TXmlText();
}

} // namespace ondrel
