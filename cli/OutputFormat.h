// The answer formats every command shares: TAB-separated text as before, CSV and JSON Lines. A
// number text is whatever bytes came in; CSV and JSON always come out valid UTF-8, decoding bytes as
// UTF-8 where they are and as the program's 8-bit Windows-1252 text where they are not.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace ondrel::cli {

enum class TOutputFormat : unsigned char { Text, Csv, Json };

// "text", "csv" or "json".
std::optional<TOutputFormat> OutputFormatFromName(std::string_view name);
std::vector<std::string> OutputFormatNames();

// The --format option every command that answers has: text (the default), csv or json.
CLI::Option* AddFormatOption(CLI::App& command, TOutputFormat& format);

// --output FILE of the commands that write a file: "-", as in most tools, is standard output, which
// is also what no --output means.
CLI::Option* AddOutputOption(CLI::App& command, std::optional<std::string>& output, const std::string& description);

// Appends the text as UTF-8: valid UTF-8 sequences as they are, every other byte as the character
// Windows-1252 gives it (the five bytes it leaves unassigned as the C1 controls of the same value).
void AppendUtf8(std::string& out, std::string_view bytes);

// Appends the bytes as one JSON string, quotes included, decoded as AppendUtf8 does.
void AppendJsonText(std::string& out, std::string_view bytes);

// One format applied to records with fixed field names, e.g. brand, verdict, number.
class TRecordFormat
{
public:
    TRecordFormat(TOutputFormat format, std::vector<std::string> fields);

    TOutputFormat Format() const { return m_format; }

    // What comes before the first record: CSV's header line, nothing for the others.
    std::string Header() const;

    // Appends one record; values line up with the field names.
    void AppendRecord(std::string& out, std::span<const std::string_view> values) const;
    void AppendRecord(std::string& out, std::initializer_list<std::string_view> values) const
    {
        AppendRecord(out, std::span(values.begin(), values.size()));
    }

    // The bytes around the last field of a record whose other fields are `leading`, for a last
    // field that needs no quoting or escaping in any format (digits): lets a hot loop write that
    // field itself.
    std::pair<std::string, std::string> Affixes(std::initializer_list<std::string_view> leading) const;

    // The bytes before each field and after the last (one more than the fields), for a record whose
    // values all need no quoting or escaping in any format (digits, '/', plain brand names): lets a
    // hot loop write every value itself.
    std::vector<std::string> Pieces() const;

    // Appends one record into any sink with Append(std::string_view), such as a TOutputBuffer. Plain
    // ASCII values without special characters go straight through.
    template<class TSink> void Write(TSink& sink, std::initializer_list<std::string_view> values)
    {
        Write(sink, std::span(values.begin(), values.size()));
    }
    template<class TSink> void Write(TSink& sink, std::span<const std::string_view> values)
    {
        if (m_format == TOutputFormat::Text) {
            bool first = true;
            for (const std::string_view value : values) {
                if (!first)
                    sink.Append("\t");
                sink.Append(value);
                first = false;
            }
            sink.Append("\n");
            return;
        }
        m_scratch.clear();
        AppendRecord(m_scratch, values);
        sink.Append(m_scratch);
    }

private:
    void AppendField(std::string& out, std::string_view value) const;

    TOutputFormat m_format;
    std::vector<std::string> m_fields;
    std::string m_scratch;
};

} // namespace ondrel::cli
