/*
 * Renders records as TAB-separated text, CSV or JSON Lines, and registers the command-line options
 * that pick the format and the output file. TRecordFormat holds one format and its field names;
 * AppendRecord writes whole records, while Header, Affixes and Pieces give a caller the fixed
 * bytes so that it can write values itself. Both routes must yield the same bytes, so a change to
 * a separator or line end has to be made in each. CSV and JSON values pass through Decode, which
 * makes them valid UTF-8; text values are copied untouched.
 */
#include "OutputFormat.h"

#include "text/Utf8.h"
#include "text/Windows1252.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>

namespace ondrel::cli {

namespace {

// Both the lookup by name and the list of accepted names read this table, so an entry added here
// is accepted and resolved together.
constexpr std::array<std::pair<std::string_view, TOutputFormat>, 3> kFormats = { {
    { "text", TOutputFormat::Text },
    { "csv", TOutputFormat::Csv },
    { "json", TOutputFormat::Json },
} };

bool Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of bytes (which begins with a byte of
// 0x80 or above), or 0 when there is none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view bytes)
{
    const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    // Only the second byte has a range that depends on the lead. E0 needs A0 or more, since E0 80
    // 80 would be an overlong form; ED stops at 9F, since ED A0 80 would be the surrogate U+D800;
    // F0 needs 90 or more; F4 stops at 8F, since F4 90 80 80 would be U+110000.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        // 80 to BF cannot start a sequence, C0 and C1 could only start overlong forms, and F5 and
        // above would pass U+10FFFF.
        return 0;
    }
    // The size test comes first, so at(1) and the loop below never read past the end of a cut-off
    // sequence.
    if (bytes.size() < length || at(1) < secondLow || at(1) > secondHigh)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!Continuation(at(i)))
            return 0;
    }
    return length;
}

// Appends bytes as UTF-8, with each ASCII byte passed through `ascii` (escaping for JSON).
template<class TAscii> void Decode(std::string& out, std::string_view bytes, TAscii ascii)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            ascii(out, static_cast<char>(byte));
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(bytes.substr(i));
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        // Only one byte is consumed, so reading resumes at the very next one. A lone E9 becomes
        // U+00E9, written C3 A9, while a C3 A9 in the input has been copied as it stands above.
        AppendCodePoint(out, Windows1252ToUnicode(byte));
        ++i;
    }
}

void AppendJsonString(std::string& out, std::string_view bytes)
{
    out += '"';
    Decode(out, bytes, [](std::string& text, char c) {
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                text += "\\u00";
                text += kHex[(c >> 4) & 0xF];
                text += kHex[c & 0xF];
            } else {
                text += c;
            }
        }
    });
    out += '"';
}

// RFC 4180 quotes a field holding a quote, a comma or a line break. A blank at either end is quoted
// as well, since many readers trim unquoted fields.
bool CsvNeedsQuotes(std::string_view text)
{
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        return true;
    return text.find_first_of("\",\r\n") != std::string_view::npos;
}

// Decodes first and tests the result, so quoting is decided on the text that is written. Inside
// quotes a quote is doubled: a"b comes out as "a""b". Going byte by byte works because no byte of
// a multi-byte UTF-8 sequence equals a quote.
void AppendCsvField(std::string& out, std::string_view bytes)
{
    std::string text;
    AppendUtf8(text, bytes);
    if (!CsvNeedsQuotes(text)) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::optional<TOutputFormat> OutputFormatFromName(std::string_view name)
{
    for (const auto& [formatName, format] : kFormats) {
        if (formatName == name)
            return format;
    }
    return std::nullopt;
}

std::vector<std::string> OutputFormatNames()
{
    std::vector<std::string> names;
    for (const auto& entry : kFormats)
        names.emplace_back(entry.first);
    return names;
}

// format is captured by reference, so it must outlive the parsing. The dereference of the lookup
// relies on the IsMember check, which CLI11 runs before the callback and which admits only names
// from kFormats.
CLI::Option* AddFormatOption(CLI::App& command, TOutputFormat& format)
{
    return command
        .add_option_function<std::string>(
            "--format", [&format](const std::string& name) { format = *OutputFormatFromName(name); },
            "Answer format: text (TAB-separated lines, the default), csv (RFC 4180 with a header line) or json "
            "(JSON Lines)")
        ->check(CLI::IsMember(OutputFormatNames()))
        ->option_text("F");
}

CLI::Option* AddOutputOption(CLI::App& command, std::optional<std::string>& output, const std::string& description)
{
    return command
        .add_option_function<std::string>(
            "--output",
            [&output](const std::string& name) {
                if (name != "-")
                    output = name;
            },
            description)
        ->option_text("FILE");
}

void AppendJsonText(std::string& out, std::string_view bytes)
{
    AppendJsonString(out, bytes);
}

void AppendUtf8(std::string& out, std::string_view bytes)
{
    Decode(out, bytes, [](std::string& text, char c) { text += c; });
}

TRecordFormat::TRecordFormat(TOutputFormat format, std::vector<std::string> fields)
    : m_format(format), m_fields(std::move(fields))
{ }

std::string TRecordFormat::Header() const
{
    if (m_format != TOutputFormat::Csv)
        return {};
    std::string header;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            header += ',';
        // Names are written as they are, here and as JSON keys below, so field names must need no
        // quoting or escaping in either format.
        header += m_fields[i];
    }
    header += "\r\n";
    return header;
}

void TRecordFormat::AppendField(std::string& out, std::string_view value) const
{
    switch (m_format) {
    case TOutputFormat::Text:
        out += value;
        break;
    case TOutputFormat::Csv:
        AppendCsvField(out, value);
        break;
    case TOutputFormat::Json:
        AppendJsonString(out, value);
        break;
    }
}

void TRecordFormat::AppendRecord(std::string& out, std::span<const std::string_view> values) const
{
    std::size_t index = 0;
    for (const std::string_view value : values) {
        switch (m_format) {
        case TOutputFormat::Text:
            if (index > 0)
                out += '\t';
            break;
        case TOutputFormat::Csv:
            if (index > 0)
                out += ',';
            break;
        case TOutputFormat::Json:
            out += index == 0 ? "{\"" : ",\"";
            out += m_fields[index];
            out += "\":";
            break;
        }
        AppendField(out, value);
        ++index;
    }
    switch (m_format) {
    case TOutputFormat::Text:
        out += '\n';
        break;
    case TOutputFormat::Csv:
        out += "\r\n";
        break;
    case TOutputFormat::Json:
        out += "}\n";
        break;
    }
}

// For fields brand and number with x leading, JSON gives {"brand":"x","number":" and then "} with
// a line feed, so the caller only puts digits between. Leading values go through AppendField and
// may need escaping; there must be fewer of them than fields, as the last name is read at index.
std::pair<std::string, std::string> TRecordFormat::Affixes(std::initializer_list<std::string_view> leading) const
{
    // A record with an empty last field, split where that field's text would go.
    std::string before;
    std::size_t index = 0;
    for (const std::string_view value : leading) {
        if (m_format == TOutputFormat::Json) {
            before += index == 0 ? "{\"" : ",\"";
            before += m_fields[index];
            before += "\":";
        } else if (index > 0) {
            before += m_format == TOutputFormat::Csv ? "," : "\t";
        }
        AppendField(before, value);
        ++index;
    }
    switch (m_format) {
    case TOutputFormat::Text:
        if (index > 0)
            before += '\t';
        return { before, "\n" };
    case TOutputFormat::Csv:
        if (index > 0)
            before += ',';
        return { before, "\r\n" };
    case TOutputFormat::Json:
        before += index == 0 ? "{\"" : ",\"";
        before += m_fields[index];
        before += "\":\"";
        return { before, "\"}\n" };
    }
    return {};
}

// Each JSON piece closes the quote of the value before it and opens its own. Fields a and b give
// {"a":" then ","b":" then "} and a line feed; with no fields nothing has opened the brace, so the
// last piece is the whole empty object.
std::vector<std::string> TRecordFormat::Pieces() const
{
    std::vector<std::string> pieces(m_fields.size() + 1);
    for (std::size_t index = 0; index < m_fields.size(); ++index) {
        std::string& piece = pieces[index];
        switch (m_format) {
        case TOutputFormat::Text:
            if (index > 0)
                piece += '\t';
            break;
        case TOutputFormat::Csv:
            if (index > 0)
                piece += ',';
            break;
        case TOutputFormat::Json:
            if (index > 0)
                piece += '"';
            piece += index == 0 ? "{\"" : ",\"";
            piece += m_fields[index];
            piece += "\":\"";
            break;
        }
    }
    switch (m_format) {
    case TOutputFormat::Text:
        pieces.back() = "\n";
        break;
    case TOutputFormat::Csv:
        pieces.back() = "\r\n";
        break;
    case TOutputFormat::Json:
        pieces.back() = m_fields.empty() ? "{}\n" : "\"}\n";
        break;
    }
    return pieces;
}

} // namespace ondrel::cli
