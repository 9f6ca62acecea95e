/*
 * Reads card brands from JSON text, merges them into a brand table, and writes a table back as
 * such text. LoadBrandTable takes in the file, ParseBrandFile turns the text into a TBrandFile,
 * and ApplyBrandFile adds its brands to a base table or puts them in place of it. Parsing runs in
 * two passes: while the JSON library reads through TTrackingIterator, TLineMap notes the line of
 * each element by its path, and TBrandReader then walks the finished tree and looks those paths up
 * to say where a mistake is. The line map must therefore be filled before the reader starts.
 * BrandFileText goes the other way and spells out the fields the reader knows.
 */
#include "cards/BrandFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace ondrel {

namespace {

using TJson = nlohmann::json;

// A brand file is four levels deep (the file, its brands, a brand, a range among its patterns);
// this leaves room for any sensible layout and keeps a hostile one from going on for ever.
constexpr int kMaxBrandFileDepth = 32;

// An iterator over the text that notes the last byte the parser read, so that the parser's
// callback can tell where each element is: the library tells positions only in its syntax errors.
class TTrackingIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TTrackingIterator(const char* at, const char** lastRead) : m_at(at), m_lastRead(lastRead) { }
    // Const, as reading through an iterator must be, yet it still records the position, since the
    // note lies outside the object.
    reference operator*() const
    {
        *m_lastRead = m_at;
        return *m_at;
    }
    TTrackingIterator& operator++()
    {
        ++m_at;
        return *this;
    }
    TTrackingIterator operator++(int)
    {
        TTrackingIterator before = *this;
        ++m_at;
        return before;
    }
    // Compares positions alone, which is how the parser finds the end of the text.
    bool operator==(const TTrackingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    // Points at a variable of the caller. The library copies the iterators it is given, and as the
    // copies share this pointer, the caller sees the progress of whichever one is reading.
    const char** m_lastRead;
};

// The line of each element of a parsed file, by its path ("/brands/2/lengths"); a member's line is
// that of its key, where an unknown field is best shown.
class TLineMap
{
public:
    // Keeps only a view: the text must outlive the map, and the pointers given to LineAt must
    // point into it.
    TLineMap(std::string_view text) : m_text(text) { }

    // Lines are counted as the parser moves on, so the whole file is counted once.
    int LineAt(const char* lastRead)
    {
        // The byte at lastRead is not counted itself. The parser has to read one byte past a
        // number to see its end, and if that byte is a newline the number still gets its own line.
        // The count never goes back, so calls must come in text order.
        const auto end = static_cast<std::size_t>(lastRead - m_text.data());
        for (; m_counted < end && m_counted < m_text.size(); ++m_counted) {
            if (m_text[m_counted] == '\n')
                ++m_line;
        }
        return m_line;
    }

    // Follows the parser with a stack of the open objects and lists. For {"brands": [{"name":
    // "A"}]} the paths noted are "" for the root, "/brands" at the key, "/brands/0" as the brand
    // opens and "/brands/0/name" at its key.
    bool Event(TJson::parse_event_t event, const TJson& parsed, int line)
    {
        switch (event) {
        case TJson::parse_event_t::object_start:
        case TJson::parse_event_t::array_start: {
            // Taken before the new frame is pushed, because the path comes from the parent's
            // frame, and taken once, because asking moves a list's index on.
            std::string path = ChildPath();
            // Does nothing when the path is already there, so an object or list that is a member
            // keeps the line its key was given.
            m_lines.emplace(path, line);
            m_stack.push_back({ event == TJson::parse_event_t::array_start, 0, std::move(path), {} });
            break;
        }
        case TJson::parse_event_t::key: {
            TFrame& frame = m_stack.back();
            // Kept in the frame because the member's value arrives in a later event, which does
            // not carry the key.
            frame.Key = parsed.get<std::string>();
            const std::string path = frame.Path + "/" + frame.Key;
            // A key's path is new unless the same object had that key before, so a failed
            // insertion shows the repeat. Only the first one is kept.
            if (!m_lines.emplace(path, line).second && !Repeated)
                Repeated = std::make_pair(frame.Key, line);
            break;
        }
        case TJson::parse_event_t::value:
            // Adds an entry for a list element or a lone root value; a member's path was already
            // entered with its key.
            m_lines.emplace(ChildPath(), line);
            break;
        case TJson::parse_event_t::object_end:
        case TJson::parse_event_t::array_end:
            // Back to the parent, whose Index or Key is still as it was when the child opened.
            m_stack.pop_back();
            break;
        }
        // True keeps the element in the tree; false would make the library drop it.
        return true;
    }

    int LineOf(const std::string& path) const
    {
        const auto found = m_lines.find(path);
        return found == m_lines.end() ? 1 : found->second;
    }

    // The first field given twice in one object, which the parser would quietly take the last of.
    std::optional<std::pair<std::string, int>> Repeated;

private:
    struct TFrame
    {
        bool Array;
        // The index of the list's next element; not used for an object.
        std::size_t Index;
        std::string Path;
        // The object's latest key; stays empty for a list.
        std::string Key;
    };

    // The path of the element now starting. In a list each call counts one element, so it must be
    // called exactly once for each: the third call in "/brands" gives "/brands/2".
    std::string ChildPath()
    {
        if (m_stack.empty())
            return {};
        TFrame& frame = m_stack.back();
        if (frame.Array)
            return frame.Path + "/" + std::to_string(frame.Index++);
        return frame.Path + "/" + frame.Key;
    }

    std::string_view m_text;
    std::size_t m_counted = 0;
    int m_line = 1;
    // The objects and lists still open, the innermost last; empty before the root opens and after
    // it closes.
    std::vector<TFrame> m_stack;
    std::map<std::string, int> m_lines;
};

// Changes only ASCII letters, whatever the locale. Read uses it so that "VISA" and "Visa" count as
// the same name.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Walks the parsed file and turns it into brands, naming the line of whatever is wrong.
class TBrandReader
{
public:
    TBrandReader(std::string_view fileName, const TLineMap& lines) : m_fileName(fileName), m_lines(lines) { }

    // Throws "file:line: what", with the line of the element at that path. The checks in this
    // class rely on its not returning: the code after them goes on as if the value were right.
    [[noreturn]] void Fail(const std::string& path, const std::string& what) const
    {
        throw EBrandFileError(std::string(m_fileName) + ":" + std::to_string(m_lines.LineOf(path)) + ": " + what);
    }

    // Stops at the first mistake. On success Brands and Lines have the same length, and Lines[i]
    // is the line of the name of Brands[i], which ApplyBrandFile needs for its own messages.
    TBrandFile Read(const TJson& root)
    {
        TBrandFile file;
        if (!root.is_object())
            Fail("", "a brand file is an object with \"brands\" and, optionally, \"replace\"");
        // Comes before the fields are looked up, so a misspelt "replace" is reported instead of
        // being taken as left out.
        CheckFields(root, "", { "brands", "replace" });
        if (const auto replace = root.find("replace"); replace != root.end()) {
            if (!replace->is_boolean())
                Fail("/replace", "\"replace\" must be true or false");
            file.Replace = replace->get<bool>();
        }
        const auto brands = root.find("brands");
        if (brands == root.end())
            Fail("", "no \"brands\" list");
        if (!brands->is_array())
            Fail("/brands", "\"brands\" must be a list of brands");
        std::map<std::string, int> names;
        for (std::size_t i = 0; i < brands->size(); ++i) {
            const std::string path = "/brands/" + std::to_string(i);
            TBrand brand = ReadBrand((*brands)[i], path);
            const int line = m_lines.LineOf(path + "/name");
            if (!names.emplace(Lower(brand.Name), line).second)
                Fail(path + "/name", "brand \"" + brand.Name + "\" is named twice");
            file.Brands.push_back(std::move(brand));
            file.Lines.push_back(line);
        }
        return file;
    }

private:
    // Rejects unknown fields rather than skipping them: a misspelt optional field would otherwise
    // leave its default in force without a word.
    void CheckFields(const TJson& object, const std::string& path, std::initializer_list<std::string_view> known) const
    {
        for (const auto& [key, value] : object.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end())
                Fail(path + "/" + key, "unknown field \"" + key + "\"");
        }
    }

    // A prefix or a range end: a string of 1 to 8 digits, leading zeros counting, or a number.
    std::pair<std::uint32_t, int> ReadDigits(const TJson& value, const std::string& path) const
    {
        const std::string problem = "a pattern is a string of 1 to 8 digits, a number, or a [low, high] range of them";
        // Both forms become text, so one check serves them. A JSON number cannot start with a
        // zero, so a prefix such as 0604 has to be given as a string.
        std::string digits;
        if (value.is_string())
            digits = value.get<std::string>();
        else if (value.is_number_unsigned())
            digits = std::to_string(value.get<std::uint64_t>());
        else
            Fail(path, problem);
        if (digits.empty() || digits.size() > static_cast<std::size_t>(kPrefixResolution)
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            Fail(path, problem + ", not " + value.dump());
        // The check above leaves at most eight digits, so the value fits 32 bits. The digit count
        // goes along because the value loses leading zeros: "0604" gives 604 and 4.
        return { static_cast<std::uint32_t>(std::stoul(digits)), static_cast<int>(digits.size()) };
    }

    TBrandPattern ReadPattern(const TJson& value, const std::string& path) const
    {
        if (!value.is_array()) {
            // A single prefix is a range whose two ends are equal: "34" becomes Low 34, High 34,
            // Digits 2.
            const auto [prefix, digits] = ReadDigits(value, path);
            return { prefix, prefix, static_cast<std::uint8_t>(digits) };
        }
        if (value.size() != 2)
            Fail(path, "a range is a list of two ends, [low, high]");
        // Both ends must have the same number of digits, as the pattern stores one count for the
        // two. ["51", "55"] gives 51 to 55 with 2 digits; ["5", "55"] is refused.
        const auto [low, lowDigits] = ReadDigits(value[0], path + "/0");
        const auto [high, highDigits] = ReadDigits(value[1], path + "/1");
        if (lowDigits != highDigits)
            Fail(path, "the ends of the range " + value.dump() + " differ in length");
        if (low > high)
            Fail(path, "the range " + value.dump() + " ends below its start");
        return { low, high, static_cast<std::uint8_t>(lowDigits) };
    }

    // Returns the numbers in file order and may return an empty list; what is a sensible value is
    // for the caller to check. An entry above 1000 is refused before the cast, so the conversion
    // to int cannot overflow.
    std::vector<int> ReadNumbers(const TJson& value, const std::string& path, std::string_view field) const
    {
        const std::string problem = "\"" + std::string(field) + "\" must be a list of whole numbers";
        if (!value.is_array())
            Fail(path, problem);
        std::vector<int> numbers;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_number_unsigned() || value[i].get<std::uint64_t>() > 1000)
                Fail(path + "/" + std::to_string(i), problem + ", not " + value[i].dump());
            numbers.push_back(static_cast<int>(value[i].get<std::uint64_t>()));
        }
        return numbers;
    }

    TBrand ReadBrand(const TJson& value, const std::string& path) const
    {
        if (!value.is_object())
            Fail(path, "a brand is an object with name, patterns, lengths and optionally luhn, gaps and code");
        // From here on the three required fields are sure to exist once the loop below has passed,
        // so value["name"] and the like can be read directly; on a const JSON object, looking up
        // an absent key that way is undefined.
        CheckFields(value, path, { "name", "patterns", "lengths", "luhn", "gaps", "code" });
        for (const char* required : { "name", "patterns", "lengths" }) {
            if (!value.contains(required))
                Fail(path, std::string("a brand without \"") + required + "\"");
        }
        TBrand brand;
        if (!value["name"].is_string())
            Fail(path + "/name", "\"name\" must be a string");
        brand.Name = value["name"].get<std::string>();

        const TJson& patterns = value["patterns"];
        if (!patterns.is_array() || patterns.empty())
            Fail(path + "/patterns", "\"patterns\" must be a list of at least one prefix or range");
        for (std::size_t i = 0; i < patterns.size(); ++i)
            brand.Patterns.push_back(ReadPattern(patterns[i], path + "/patterns/" + std::to_string(i)));

        const std::vector<int> lengths = ReadNumbers(value["lengths"], path + "/lengths", "lengths");
        if (lengths.empty())
            Fail(path + "/lengths", "\"lengths\" must name at least one length");
        // Each length n sets bit n, so 16 sets 1 << 16 and a length given twice changes nothing.
        // The range check has to come first, as it keeps the shift within the 32 bits.
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            if (lengths[i] < kMinCardLength || lengths[i] > kMaxCardLength)
                Fail(
                    path + "/lengths/" + std::to_string(i), "a length outside 12 to 19: " + std::to_string(lengths[i]));
            brand.Lengths |= std::uint32_t { 1 } << lengths[i];
        }

        if (const auto luhn = value.find("luhn"); luhn != value.end()) {
            if (!luhn->is_boolean())
                Fail(path + "/luhn", "\"luhn\" must be true or false");
            brand.Luhn = luhn->get<bool>();
        }
        // Groups of four unless the file says otherwise. A given list takes the place of this one
        // as a whole, and an empty list means no gaps.
        brand.Gaps = { 4, 8, 12 };
        if (const auto gaps = value.find("gaps"); gaps != value.end())
            brand.Gaps = ReadNumbers(*gaps, path + "/gaps", "gaps");
        // Defaults set before "code" is looked at, so a file may give the name, the size, both or
        // neither.
        brand.CodeName = "CVV";
        brand.CodeSize = 3;
        if (const auto code = value.find("code"); code != value.end()) {
            const std::string codePath = path + "/code";
            if (!code->is_object())
                Fail(codePath, "\"code\" must be an object with name and size");
            CheckFields(*code, codePath, { "name", "size" });
            if (const auto name = code->find("name"); name != code->end()) {
                if (!name->is_string())
                    Fail(codePath + "/name", "the code's \"name\" must be a string");
                brand.CodeName = name->get<std::string>();
            }
            if (const auto size = code->find("size"); size != code->end()) {
                if (!size->is_number_unsigned() || size->get<std::uint64_t>() > 8)
                    Fail(codePath + "/size", "the code's \"size\" must be 1 to 8");
                brand.CodeSize = static_cast<int>(size->get<std::uint64_t>());
            }
        }
        // The rules every table keeps (name characters, gaps, code size) are the table's own.
        try {
            // Built only for the checks in its constructor and then dropped. With a single brand
            // in it, a broken rule can be reported at that brand's line, which ApplyBrandFile's
            // table of all brands cannot do.
            TBrandTable check({ brand });
        } catch (const EBrandTableError& e) {
            Fail(path + "/name", e.what());
        }
        return brand;
    }

    std::string_view m_fileName;
    // A reference to the caller's map, which has to outlive the reader.
    const TLineMap& m_lines;
};

// Lets the JSON library add the quotes and escape quotes, backslashes and control characters in a
// name.
std::string Quoted(std::string_view text)
{
    return TJson(std::string(text)).dump();
}

// Gives "[4, 8, 12]" for 4, 8 and 12, and "[]" for none.
std::string NumberList(const std::vector<int>& numbers)
{
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(numbers[i]);
    }
    return text + "]";
}

} // namespace

// Puts back the leading zeros the number lost: 604 with 4 digits gives "0604". A value that
// already has that many digits or more is left as it is.
std::string PatternDigits(std::uint32_t value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// One text for each pattern, in the brand's order: "34" for a single prefix, "51-55" for a range.
std::vector<std::string> PatternTexts(const TBrand& brand)
{
    std::vector<std::string> texts;
    for (const TBrandPattern& pattern : brand.Patterns) {
        std::string text = PatternDigits(pattern.Low, pattern.Digits);
        // Appended a piece at a time: "-" + a temporary sets off GCC 12's bogus -Wrestrict at -O3.
        if (pattern.High != pattern.Low) {
            text += '-';
            text += PatternDigits(pattern.High, pattern.Digits);
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Turns the brand's set of lengths back into a list, in rising order and without repeats, whatever
// order a file gave them in.
std::vector<int> BrandLengths(const TBrand& brand)
{
    std::vector<int> lengths;
    for (int length = kMinCardLength; length <= kMaxCardLength; ++length) {
        if (brand.AllowsLength(static_cast<std::size_t>(length)))
            lengths.push_back(length);
    }
    return lengths;
}

TBrandFile ParseBrandFile(std::string_view text, std::string_view fileName)
{
    // Updated by the iterators during the parse and read by the callback below. It starts at the
    // text's first byte so that it points into the text from the outset.
    const char* lastRead = text.data();
    TLineMap lines(text);
    TJson root;
    try {
        const TJson::parser_callback_t callback = [&](int depth, TJson::parse_event_t event, TJson& parsed) {
            // Taken on every event, before the depth check, which needs the line for its message.
            // The root opens at depth 0, so 32 levels pass and the 33rd is refused.
            const int line = lines.LineAt(lastRead);
            // Refused as it opens, before the paths kept for each level (whose length grows with
            // the depth) or a walk of the tree could take the memory or the stack.
            if (depth >= kMaxBrandFileDepth
                && (event == TJson::parse_event_t::object_start || event == TJson::parse_event_t::array_start))
                throw EBrandFileError(std::string(fileName) + ":" + std::to_string(line) + ": nested deeper than "
                    + std::to_string(kMaxBrandFileDepth) + " levels");
            return lines.Event(event, parsed, line);
        };
        // Both ends get the address of the same lastRead, though only dereferencing writes to it.
        // An EBrandFileError from the callback leaves through here untouched, as the handler takes
        // only the library's syntax errors.
        root = TJson::parse(TTrackingIterator(text.data(), &lastRead),
            TTrackingIterator(text.data() + text.size(), &lastRead), callback);
    } catch (const TJson::parse_error& e) {
        // The library's byte is one past the offending one, counted from 1.
        std::size_t end = std::min(e.byte > 0 ? e.byte - 1 : 0, text.size());
        const int line
            = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        std::string what = e.what();
        // Drop the library's own "[json.exception...] parse error at line L, column C: ".
        if (const std::size_t colon = what.find(": "); colon != std::string::npos)
            what.erase(0, colon + 2);
        throw EBrandFileError(std::string(fileName) + ":" + std::to_string(line) + ": " + what);
    }
    // Looked at only after the parse, so a syntax error anywhere in the file is reported first. It
    // has to be caught here, because the tree no longer shows that a field was repeated.
    if (lines.Repeated)
        throw EBrandFileError(std::string(fileName) + ":" + std::to_string(lines.Repeated->second) + ": field \""
            + lines.Repeated->first + "\" given twice");
    return TBrandReader(fileName, lines).Read(root);
}

TBrandTable ApplyBrandFile(const TBrandTable& base, const TBrandFile& file, std::string_view fileName)
{
    std::vector<TBrand> brands;
    // The base brands keep their order, so an index into the base table is also an index into this
    // list. New brands go on the end and do not shift them.
    if (!file.Replace)
        brands.assign(base.Brands().begin(), base.Brands().end());
    std::vector<bool> replaced(brands.size(), false);
    for (std::size_t i = 0; i < file.Brands.size(); ++i) {
        // With "replace" the base is not searched, as none of its brands are in the list.
        const TBrand* same = file.Replace ? nullptr : base.Find(file.Brands[i].Name);
        if (!same) {
            brands.push_back(file.Brands[i]);
            continue;
        }
        const std::size_t index = base.IndexOf(*same);
        // amex and american-express both name the one brand.
        if (replaced[index])
            throw EBrandFileError(std::string(fileName) + ":" + std::to_string(file.Lines[i]) + ": brand \""
                + file.Brands[i].Name + "\" is named twice (as " + same->Name + ")");
        replaced[index] = true;
        // The whole brand is exchanged, not merged field by field: an optional field the file
        // leaves out gets the reader's default, not the base brand's value.
        brands[index] = file.Brands[i];
    }
    // Checks the brands together. An error here may concern more than one of them, so the message
    // names the file but no line.
    try {
        return TBrandTable(std::move(brands));
    } catch (const EBrandTableError& e) {
        throw EBrandFileError(std::string(fileName) + ": " + e.what());
    }
}

TBrandTable LoadBrandTable(const std::string& path, const TBrandTable& base)
{
    // Binary mode keeps the bytes as they are in the file, with no translation of line ends.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    if (!in || in.bad())
        throw EBrandFileError(path + ": cannot be read");
    const std::string content = text.str();
    // An empty file can be opened and gets this far; the parser then refuses it, as empty text is
    // not JSON.
    return ApplyBrandFile(base, ParseBrandFile(content, path), path);
}

// Writes "replace": true, so that loading the text gives these brands alone and not a mix with a
// base table. Optional fields are written out even where they equal the reader's defaults.
std::string BrandFileText(const TBrandTable& table)
{
    std::string text = "{\n  \"replace\": true,\n  \"brands\": [";
    bool firstBrand = true;
    for (const TBrand& brand : table.Brands()) {
        // The comma goes before each brand but the first, so none is left after the last one.
        text += firstBrand ? "\n" : ",\n";
        firstBrand = false;
        text += "    {\n      \"name\": " + Quoted(brand.Name) + ",\n      \"patterns\": [";
        for (std::size_t i = 0; i < brand.Patterns.size(); ++i) {
            const TBrandPattern& pattern = brand.Patterns[i];
            if (i > 0)
                text += ", ";
            if (pattern.Low == pattern.High) {
                // Written as a string, not a number, since only a string keeps leading zeros and
                // with them the digit count.
                text += Quoted(PatternDigits(pattern.Low, pattern.Digits));
            } else {
                text += '[';
                text += Quoted(PatternDigits(pattern.Low, pattern.Digits));
                text += ", ";
                text += Quoted(PatternDigits(pattern.High, pattern.Digits));
                text += ']';
            }
        }
        text += "],\n      \"lengths\": " + NumberList(BrandLengths(brand))
            + ",\n      \"luhn\": " + (brand.Luhn ? "true" : "false") + ",\n      \"gaps\": " + NumberList(brand.Gaps)
            + ",\n      \"code\": {\"name\": " + Quoted(brand.CodeName)
            + ", \"size\": " + std::to_string(brand.CodeSize) + "}\n    }";
    }
    // A table without brands closes the list on the same line, as "brands": [].
    text += firstBrand ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

} // namespace ondrel
