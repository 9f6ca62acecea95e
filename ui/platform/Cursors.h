// The application-wide table of numbered pointer shapes: a control shows whatever cursor its
// number holds now, so replacing an entry changes the pointer of every control that uses it.
#pragma once

#include <QCursor>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

class QWidget;

namespace ondrel::ui {

// The entry the hyperlink labels use for their hand pointer.
constexpr int crHandPoint = 5;

class TScreen : public QObject
{
    Q_OBJECT

public:
    // Replaces entry `number`; an empty cursor empties it, so the number shows the default arrow.
    void SetCursor(int number, std::optional<QCursor> cursor);

    // The cursor that entry `number` shows: its own, or the default arrow when it is empty.
    QCursor Cursor(int number) const;
    bool HasCursor(int number) const { return m_cursors.count(number) != 0; }

    // Empties the whole table; done before the toolkit goes away, since cursors hold pixmaps.
    void Clear();

Q_SIGNALS:
    void CursorChanged(int number);

private:
    std::map<int, QCursor> m_cursors;
};

// The one table of the program.
TScreen& Screen();

// Makes `control` show entry `number` of the table, now and whenever that entry is replaced.
void SetControlCursor(QWidget* control, int number);

// The number given to `control` by SetControlCursor, or nullopt.
std::optional<int> ControlCursor(const QWidget* control);

// Loads the program's own monochrome cursor resource `name`: the XBM picture ":/cursors/<name>"
// (set bits are black) and its mask ":/cursors/<name>.mask" (set bits are painted), with the hot
// spot taken from the picture's x_hot/y_hot defines. nullopt when the resource is missing or unreadable.
std::optional<QCursor> LoadCursor(const QString& name);

} // namespace ondrel::ui
