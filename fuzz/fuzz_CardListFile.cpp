// The card list file for any rows: its exact bytes, its length and its line structure. The file
// is rebuilt here from its description (title, notice, rule, then "p number" per row, CR LF after
// every line) and compared byte for byte; when no number holds a line break of its own, the file
// is also split into lines and each line checked on its own.
//
// Input: bytes 0..1 a row count R, then the row numbers separated by LF bytes. R is byte 0 plus 256
// times the low two bits of byte 1 (up to 1023), or 65000 minus byte 0 when byte 1 is 0x5A: a list
// of the window's full size is slow enough that it should come only now and then. With R = 0 there
// is one row per piece; otherwise exactly R rows, the pieces repeated in turn (empty numbers when
// there are none). A row's caption is set to something unlike its position to show that captions
// are never written.
#include "checker/CardListFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, std::size_t rows)
{
    std::fprintf(stderr, "fuzz_CardListFile: %s (%zu rows)\n", what, rows);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t wanted = data[1] == 0x5A ? 65000 - data[0] : data[0] | (data[1] & 3) << 8;
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('\n', start);
        pieces.emplace_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (rest.empty())
        pieces.clear();

    std::vector<ondrel::CardListRow> rows;
    const std::size_t count = wanted == 0 ? pieces.size() : wanted;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = pieces.empty() ? std::string() : pieces[i % pieces.size()];
        rows.push_back({ "caption " + std::to_string(count - i), number });
    }

    const std::string bytes = ondrel::CardListFileBytes(rows);

    // Exact bytes, rebuilt from the description.
    const std::string_view notice = ondrel::kCardListNotice;
    std::string expected = "Credit Card List\r\n";
    expected += notice;
    expected += "\r\n" + std::string(42, '-') + "\r\n";
    std::size_t length = 18 + 20 + 44;
    bool breaksInNumbers = false;
    for (std::size_t p = 1; p <= rows.size(); ++p) {
        const std::string& number = rows[p - 1].Number;
        expected += std::to_string(p) + " " + number + "\r\n";
        length += std::to_string(p).size() + 1 + number.size() + 2;
        breaksInNumbers = breaksInNumbers || number.find_first_of("\r\n") != std::string::npos;
    }
    if (bytes.size() != length)
        Fail("the file length is not the sum of its lines", rows.size());
    if (bytes != expected)
        Fail("the file bytes differ from title, notice, rule and numbered rows", rows.size());

    // The notice: 18 bytes of ASCII text but for one copyright sign as the byte 0xA9.
    if (notice.size() != 18)
        Fail("the notice line is not 18 bytes", rows.size());
    std::size_t signs = 0;
    for (const char c : notice) {
        const auto byte = static_cast<unsigned char>(c);
        signs += byte == 0xA9;
        if (byte != 0xA9 && (byte < 0x20 || byte >= 0x7F))
            Fail("the notice holds a byte that is neither printable ASCII nor the copyright sign", rows.size());
    }
    if (signs != 1)
        Fail("the notice does not hold exactly one copyright sign", rows.size());

    if (breaksInNumbers)
        return 0;

    // Line structure read back from the bytes alone: every line ends in CR LF, no CR or LF stands on
    // its own, nothing follows the last CR LF, and line 3 + p is "p number".
    std::vector<std::string_view> lines;
    const std::string_view all = bytes;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find("\r\n", start);
        if (end == std::string_view::npos)
            Fail("the last line does not end in CR LF", rows.size());
        const std::string_view line = all.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string_view::npos)
            Fail("a CR or LF stands inside a line", rows.size());
        lines.push_back(line);
        start = end + 2;
    }
    if (lines.size() != 3 + rows.size())
        Fail("the file does not hold three heading lines and one line per row", rows.size());
    if (lines[0] != "Credit Card List" || lines[1] != notice || lines[2] != std::string(42, '-'))
        Fail("the heading lines are not title, notice and rule", rows.size());
    for (std::size_t p = 1; p <= rows.size(); ++p) {
        const std::string_view line = lines[2 + p];
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || line.substr(0, blank) != std::to_string(p)
            || line.substr(blank + 1) != rows[p - 1].Number)
            Fail("a row line is not its position, one blank and its number", rows.size());
    }
    return 0;
}
