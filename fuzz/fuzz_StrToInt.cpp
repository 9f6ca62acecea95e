// Arbitrary text into StrToInt: it answers or raises EConvertError quoting the whole text, and
// nothing else. An answer read back from its decimal form gives the same value.
#include "checker/RunTime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_StrToInt: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const std::int32_t value = ondrel::StrToInt(text);
        if (ondrel::StrToInt(ondrel::IntToStr(value)) != value)
            Fail("the decimal form of an answer reads back differently");
    } catch (const ondrel::EConvertError& e) {
        // what() stops at a NUL byte, so compare only when the text has none.
        if (text.find('\0') == std::string::npos && e.what() != "'" + text + "' is not a valid integer value")
            Fail("EConvertError without the whole text in its message");
    } catch (...) {
        Fail("StrToInt raised something other than EConvertError");
    }
    return 0;
}
