// The count field's reading of its text as a number, for any text that can stand in it (typing is
// filtered, but pasting and code are not). Reading never throws, never changes the text, and gives
// a 32-bit value; a plain decimal within 32 bits reads as itself. Leaving the field then clamps
// such a text into the field's bounds and leaves any other text reading within 32 bits.
// The reading lives in the widget, so one offscreen application and one field serve every input.
//
// Input: byte 0 picks the text's form (even: the rest as 8-bit text; odd: the rest as UTF-16 code
// units, little-endian pairs, to reach characters beyond the code page such as other digits).
#include "Ansi.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QFocusEvent>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

QApplication* application = nullptr;
ondrel::ui::TRxSpinEdit* field = nullptr;

constexpr std::int64_t kMin = 1;
constexpr std::int64_t kMax = 65000;

// An optional '-' and one or more ASCII digits, nothing else, with a value within 32 bits.
std::optional<std::int64_t> PlainDecimal(const QString& text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == QLatin1Char('-');
    if (negative)
        ++i;
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > 2147483648)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > 2147483647)
        return std::nullopt;
    return value;
}

[[noreturn]] void Fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "fuzz_SpinEdit: %s (text \"%s\")\n", what, text.left(80).toUtf8().constData());
    std::abort();
}

std::int64_t Read(const QString& text)
{
    std::int64_t value = 0;
    try {
        value = field->Value();
    } catch (...) {
        Fail("reading the value raised an exception", text);
    }
    if (value < INT32_MIN || value > INT32_MAX)
        Fail("the value read lies outside 32 bits", text);
    if (field->Text() != text)
        Fail("reading the value changed the text", text);
    return value;
}

} // namespace

// Fontconfig keeps a cache that Qt never hands back; that is not this program's leak.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the whole run, reachable from here, so the leak check does not count Qt's objects.
    application = new QApplication(*argc, *argv);
    field = new ondrel::ui::TRxSpinEdit;
    field->SetMinValue(static_cast<std::int32_t>(kMin));
    field->SetMaxValue(static_cast<std::int32_t>(kMax));
    field->SetIncrement(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    QString text;
    if (data[0] % 2 == 0) {
        text = ondrel::ui::FromAnsi(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    }

    field->SetText(text);
    const std::int64_t value = Read(text);
    const std::optional<std::int64_t> plain = PlainDecimal(text);
    if (plain && value != *plain)
        Fail("a plain decimal within 32 bits did not read as itself", text);

    // Leaving the field for another control of the window.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &leave);
    const QString after = field->Text();
    const std::int64_t clamped = Read(after);
    if (plain) {
        const std::int64_t expected = *plain < kMin ? kMin : (*plain > kMax ? kMax : *plain);
        if (clamped != expected)
            Fail("leaving the field did not clamp a plain decimal into the bounds", text);
        if (expected == *plain && after != text)
            Fail("leaving the field rewrote a plain decimal already within the bounds", text);
    }
    return 0;
}
