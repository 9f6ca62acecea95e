// An integer spin field: digits and signs only, stepping within its bounds, clamping on leaving.
// Its value is read from the text as it stands, so a text not yet clamped reads unclamped.
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>

namespace ondrel::ui {

class TRxSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit TRxSpinEdit(QWidget* parent = nullptr);

    std::int32_t MinValue() const { return m_minValue; }
    void SetMinValue(std::int32_t value) { m_minValue = value; }
    std::int32_t MaxValue() const { return m_maxValue; }
    void SetMaxValue(std::int32_t value) { m_maxValue = value; }
    std::int32_t Increment() const { return m_increment; }
    void SetIncrement(std::int32_t value) { m_increment = value; }

    QString Text() const;
    void SetText(const QString& text);

    // The text taken as a signed 32-bit whole number, not clamped; MinValue when it is no number.
    std::int32_t Value() const;
    // Writes the value, brought within MinValue..MaxValue, as the text.
    void SetValue(std::int64_t value);

    void stepBy(int steps) override;

signals:
    // A typed character was refused (and the beep sounded).
    void Refused();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::int64_t Clamped(std::int64_t value) const;
    bool Refuse(const QString& typed);

    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 100;
    std::int32_t m_increment = 1;
};

} // namespace ondrel::ui
