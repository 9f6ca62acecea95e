#include "SpinEdit.h"

#include "Ansi.h"
#include "checker/RunTime.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::ui {

namespace {

bool IsControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool IsAccepted(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// A whole number in the reading's own form (leading blanks, then a sign and decimal digits, or '$' and
// hexadecimal digits) that is too long for 32 bits. Only its side of the bounds matters to the clamp, so
// the value saturates at 64 bits instead of failing.
std::optional<std::int64_t> BeyondThirtyTwoBits(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const bool hex = i < text.size() && text[i] == '$';
    bool negative = false;
    if (hex) {
        ++i;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    constexpr std::uint64_t kSaturated = std::uint64_t { std::numeric_limits<std::int64_t>::max() };
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = std::uint64_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = std::uint64_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = std::uint64_t(c - 'A' + 10);
        else
            return std::nullopt;
        magnitude = magnitude > (kSaturated - digit) / base ? kSaturated : magnitude * base + digit;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

} // namespace

TRxSpinEdit::TRxSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    lineEdit()->setText(QStringLiteral("0"));
}

QString TRxSpinEdit::Text() const
{
    return lineEdit()->text();
}

void TRxSpinEdit::SetText(const QString& text)
{
    lineEdit()->setText(text);
}

std::int32_t TRxSpinEdit::Value() const
{
    try {
        return ondrel::StrToInt(ToAnsi(lineEdit()->text()));
    } catch (const ondrel::EConvertError&) {
        return m_minValue;
    }
}

std::int64_t TRxSpinEdit::Clamped(std::int64_t value) const
{
    // Equal bounds mean "no bounds", as the field has always treated them.
    if (m_maxValue == m_minValue)
        return value;
    if (value < m_minValue)
        return m_minValue;
    if (value > m_maxValue)
        return m_maxValue;
    return value;
}

void TRxSpinEdit::SetValue(std::int64_t value)
{
    lineEdit()->setText(QString::number(Clamped(value)));
}

void TRxSpinEdit::stepBy(int steps)
{
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    // Stepping starts from the value as read, so a text that is no number steps from MinValue.
    SetValue(std::int64_t { Value() } + std::int64_t { steps } * m_increment);
    selectAll();
}

QAbstractSpinBox::StepEnabled TRxSpinEdit::stepEnabled() const
{
    // Both buttons stay usable at the bounds: stepping past a bound just lands on it.
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

bool TRxSpinEdit::Refuse(const QString& typed)
{
    for (const QChar c : typed) {
        if (!IsControlCharacter(c) && !IsAccepted(c)) {
            emit Refused();
            QApplication::beep();
            return true;
        }
    }
    return false;
}

void TRxSpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Only characters are filtered; editing and clipboard keys (which carry control codes) pass.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && Refuse(event->text())) {
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TRxSpinEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (Refuse(event->commitString())) {
        event->accept();
        return;
    }
    QAbstractSpinBox::inputMethodEvent(event);
}

void TRxSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving for another control of the window clamps. The window merely losing activation, a
    // popup opening over the field, or the field being disabled (which hands the focus on) is no
    // leaving: a run reads the count after disabling the field and must see the text unclamped.
    const bool leaving
        = isEnabled() && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (leaving) {
        // A text that reads within 32 bits clamps by that reading (so "$FFFFFFFF" is -1, as it
        // reads); a longer whole number is still a number beyond the bounds and clamps by its sign.
        const std::string text = ToAnsi(lineEdit()->text());
        std::optional<std::int64_t> value;
        try {
            value = ondrel::StrToInt(text);
        } catch (const ondrel::EConvertError&) {
            value = BeyondThirtyTwoBits(text);
        }
        if (value && Clamped(*value) != *value)
            SetValue(*value);
    }
    QAbstractSpinBox::focusOutEvent(event);
}

} // namespace ondrel::ui
