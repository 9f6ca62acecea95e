// The baseline reader for any bytes: it either refuses them with a message naming the file, or
// reads a baseline whose own text reads back to the same entries, byte for byte the same text, and
// whose messages never quote the file.
//
// Input: the file's bytes. The key is fixed; the seeds hold files written under it and under
// another key, so that both answers of the key check are reached.
#include "cards/ScanBaseline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_ScanBaseline: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using ondrel::TScanBaseline;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view key = "fuzz key";
    try {
        const TScanBaseline read = TScanBaseline::Parse(text, "base.json", key);
        const std::string written = read.Text();
        const TScanBaseline again = TScanBaseline::Parse(written, "written.json", key);
        if (again.Entries() != read.Entries())
            Fail("the written file reads back to other entries");
        if (again.Text() != written)
            Fail("the written file is not written back the same");
        if (!again.KeyMatches())
            Fail("a written file is not under its own key");
        // Under another key nothing is suppressed, not even a number whose hash the file holds.
        for (const auto& entry : read.Entries()) {
            if (!read.KeyMatches() && read.Contains("4111111111111111", entry.Path))
                Fail("a file under another key suppressed a finding");
        }
    } catch (const ondrel::EScanBaselineError& error) {
        const std::string_view message = error.what();
        if (message.substr(0, 11) != "base.json: ")
            Fail("a message that does not name the file");
    }
    return 0;
}
