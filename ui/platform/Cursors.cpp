/*
 * Keeps one table of numbered cursors and has widgets follow it. SetControlCursor stores a number
 * on the widget as a dynamic property and applies the table's cursor; each later SetCursor emits
 * CursorChanged, on which widgets with that number fetch their cursor again. LoadCursor builds a
 * cursor from a picture and a mask resource, and its empty result on failure can go straight into
 * SetCursor, which then empties the entry.
 */
#include "Cursors.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>

// The pictures live in a static library, whose resource initializer the linker keeps only when
// something calls it; registering twice is harmless.
static void initImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace ondrel::ui {

namespace {

const char* const cursorProperty = "ondrelCursorNumber";
bool cleanupRegistered = false;

void clearBeforeShutdown()
{
    // Reset so that an application object made later in the same process registers the cleanup
    // again.
    cleanupRegistered = false;
    Screen().Clear();
}

// An XBM picture's hot spot, from its "#define <name>_x_hot 5" lines; -1 when not given.
int hotSpotDefine(const QByteArray& xbm, const char* axis)
{
    // For axis "x", a line "#define hand_x_hot 5" yields 5.
    const QRegularExpression define(QStringLiteral("#define\\s+\\w*_%1_hot\\s+(\\d+)").arg(QLatin1String(axis)));
    const QRegularExpressionMatch match = define.match(QString::fromLatin1(xbm));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::optional<QByteArray> readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

void TScreen::SetCursor(int number, std::optional<QCursor> cursor)
{
    if (cursor) {
        m_cursors.insert_or_assign(number, *cursor);
        // Cursors hold pixmaps, which must go before the toolkit does, not at program exit.
        if (!cleanupRegistered && QCoreApplication::instance()) {
            qAddPostRoutine(clearBeforeShutdown);
            cleanupRegistered = true;
        }
    } else {
        m_cursors.erase(number);
    }
    // Emitted after the table has changed, because the connected widgets read the new cursor back
    // from it.
    Q_EMIT CursorChanged(number);
}

QCursor TScreen::Cursor(int number) const
{
    const auto entry = m_cursors.find(number);
    return entry != m_cursors.end() ? entry->second : QCursor(Qt::ArrowCursor);
}

void TScreen::Clear()
{
    m_cursors.clear();
}

TScreen& Screen()
{
    static TScreen table;
    return table;
}

void SetControlCursor(QWidget* control, int number)
{
    // Read before the property is set, which would make it valid. A widget given a second number
    // thus keeps its one connection.
    const bool following = control->property(cursorProperty).isValid();
    control->setProperty(cursorProperty, number);
    control->setCursor(Screen().Cursor(number));
    if (following)
        return;
    // With the widget as context, the connection ends when it is destroyed, so the captured
    // pointer is not used afterwards. The number is read at each signal: a widget moved from 5 to
    // 7 ignores changes to 5.
    QObject::connect(&Screen(), &TScreen::CursorChanged, control, [control](int changed) {
        if (ControlCursor(control) == changed)
            control->setCursor(Screen().Cursor(changed));
    });
}

std::optional<int> ControlCursor(const QWidget* control)
{
    const QVariant number = control->property(cursorProperty);
    if (!number.isValid())
        return std::nullopt;
    return number.toInt();
}

std::optional<QCursor> LoadCursor(const QString& name)
{
    initImageResources();
    const QString path = QStringLiteral(":/cursors/") + name;
    const std::optional<QByteArray> picture = readResource(path);
    const std::optional<QByteArray> mask = readResource(path + QStringLiteral(".mask"));
    if (!picture || !mask)
        return std::nullopt;
    const QImage pictureImage = QImage::fromData(*picture, "XBM");
    const QImage maskImage = QImage::fromData(*mask, "XBM");
    // Undecodable data gives a null image, and a cursor needs picture and mask of equal size.
    if (pictureImage.isNull() || maskImage.isNull() || pictureImage.size() != maskImage.size())
        return std::nullopt;
    // A hot spot of -1, from a missing define, makes QCursor use the centre.
    return QCursor(QBitmap::fromImage(pictureImage), QBitmap::fromImage(maskImage), hotSpotDefine(*picture, "x"),
        hotSpotDefine(*picture, "y"));
}

} // namespace ondrel::ui
