// The card-number primitives against a deliberately plain model that looks at one byte at a time.
// The primitives read whole words, so every text is handed over as the line reader hands lines
// over: a view into a larger buffer with more bytes after it, and as the last bytes of a heap block
// of its exact size, where AddressSanitizer reports a read past the text. Any difference from the
// model, or any read outside the text, is a finding.
//
// Input: byte 0 chooses what follows the text in its buffer (bit 0: the text again, else bytes of
// the other kind: digits for a text, a text for digits); the rest is the number text.
#include "FuzzText.h"
#include "cards/CardNumber.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct ModelDigits
{
    std::string Digits; // all of them
    bool Clean = true;
    int First = -1;
    int Follower = -1;
};

ModelDigits ModelRead(std::string_view text, bool blanksAndDashes)
{
    ModelDigits model;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            model.Digits += c;
        else if (!(blanksAndDashes && (c == ' ' || c == '-')))
            model.Clean = false;
    }
    const std::size_t first = model.Digits.find_first_not_of('0');
    if (first != std::string::npos) {
        model.First = model.Digits[first] - '0';
        if (first + 1 < model.Digits.size())
            model.Follower = model.Digits[first + 1] - '0';
    }
    return model;
}

// Weights 1, 2, 1, 2, ... from the right, or 2, 1, ... when the last digit is doubled; a product
// above 9 counts as the sum of its two digits.
unsigned ModelLuhnSum(const std::string& digits, bool lastDoubled)
{
    unsigned sum = 0;
    bool doubled = lastDoubled;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        const unsigned product = static_cast<unsigned>(*it - '0') * (doubled ? 2 : 1);
        sum += product / 10 + product % 10;
        doubled = !doubled;
    }
    return sum;
}

[[noreturn]] void Fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "fuzz_CardNumber: %s for the %zu bytes \"", what, text.size());
    ondrel::fuzz::PrintEscaped(text);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

void CompareText(std::string_view text)
{
    const bool allDigits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ondrel::AllDigits(text) != allDigits)
        Fail("AllDigits differs", text);
    for (const bool blanksAndDashes : { false, true }) {
        const ModelDigits model = ModelRead(text, blanksAndDashes);
        const ondrel::TNumberDigits digits = ondrel::ReadDigits(
            text, blanksAndDashes ? ondrel::TSeparators::BlanksAndDashes : ondrel::TSeparators::None);
        if (digits.Count != model.Digits.size() || digits.Clean != model.Clean || digits.FirstSignificant != model.First
            || digits.Follower != model.Follower
            || digits.Leading() != std::string_view(model.Digits).substr(0, ondrel::TNumberDigits::kKept))
            Fail("ReadDigits differs", text);
    }
}

void CompareDigits(std::string_view digits)
{
    const std::string plain(digits);
    for (const bool lastDoubled : { false, true }) {
        if (ondrel::LuhnSum(digits, lastDoubled) != ModelLuhnSum(plain, lastDoubled))
            Fail("LuhnSum differs", digits);
    }
    if (ondrel::LuhnValid(digits) != (ModelLuhnSum(plain, false) % 10 == 0))
        Fail("LuhnValid differs", digits);
    if (ModelLuhnSum(plain + ondrel::LuhnCheckDigit(digits), false) % 10 != 0)
        Fail("LuhnCheckDigit gives a wrong digit", digits);
}

// Runs check on the bytes as a view followed by `after`, and at the end of an exact heap block.
template<typename Check> void OnViews(std::string_view bytes, std::string_view after, Check check)
{
    const std::string buffer = std::string(bytes) + std::string(after);
    check(std::string_view(buffer).substr(0, bytes.size()));
    const std::unique_ptr<char[]> exact(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    check(std::string_view(exact.get(), bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string digits = ModelRead(text, false).Digits;
    const bool repeat = (data[0] & 1) != 0;
    OnViews(text, repeat ? text : std::string_view("4111111111111111"), CompareText);
    OnViews(digits, repeat ? std::string_view(digits) : text, CompareDigits);
    return 0;
}
