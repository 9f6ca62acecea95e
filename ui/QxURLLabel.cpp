#include "QxURLLabel.h"

#include "Application.h"
#include "Clipboard.h"
#include "Cursors.h"
#include "Shell.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFont>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>

namespace {

const QString defaultAddress = QStringLiteral("https://www.tessary.example/");
const QString creditText = QStringLiteral("TQxURLLabel by the Ondrel developers, Tessary, December 2026");

// The target with every leading and trailing character at or below the blank removed, as the
// emptiness test wants it; unlike QString::trimmed() this also drops other control characters and
// keeps a no-break space, which is a visible character of the 8-bit text.
QString StripBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

TQxURLLabel::TQxURLLabel(QWidget* owner) : QLabel(owner)
{
    FAuthor = creditText;
    // Addresses may hold '<' and '&'; they are shown as typed, never as markup.
    setTextFormat(Qt::PlainText);
    SetCaption(defaultAddress);
    setAutoFillBackground(false);
    // Every label loads the cursor again and replaces the entry, which all labels then show.
    ondrel::ui::Screen().SetCursor(ondrel::ui::crHandPoint, ondrel::ui::LoadCursor(QStringLiteral("TANGAN")));
    ondrel::ui::SetControlCursor(this, ondrel::ui::crHandPoint);
    FClickedColor = QColor(128, 0, 128);
    SetFontColor(QColor(0, 0, 255));
    SetUnderline(true);
    FURLTarget = defaultAddress;
    // Stored directly: the underline is already there.
    FStaticUnderline = true;

    FPopupMenu = new QMenu(this);
    FCopyItem = new QAction(QStringLiteral("Copy"), FPopupMenu);
    connect(FCopyItem, &QAction::triggered, this, [this] { ondrel::ui::CallHandler([this] { CopyClick(); }); });
    FPopupMenu->addAction(FCopyItem);
}

TQxURLLabel::~TQxURLLabel()
{
    delete FPopupMenu;
}

void TQxURLLabel::SetStaticUnderline(bool value)
{
    if (value == FStaticUnderline)
        return;
    FStaticUnderline = value;
    SetUnderline(value);
}

void TQxURLLabel::SetCaption(const QString& caption)
{
    setText(caption);
    adjustSize();
}

QColor TQxURLLabel::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TQxURLLabel::SetFontColor(const QColor& color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
}

void TQxURLLabel::SetUnderline(bool underline)
{
    QFont style = font();
    style.setUnderline(underline);
    setFont(style);
}

void TQxURLLabel::Click()
{
    const QPointer<TQxURLLabel> alive(this);
    Q_EMIT clicked();
    if (!alive)
        return;
    if (StripBlanks(FURLTarget).isEmpty())
        return;
    ondrel::ui::ShellOpen(FURLTarget);
}

void TQxURLLabel::CopyClick()
{
    ondrel::ui::ClipboardSetText(Caption());
}

void TQxURLLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FSavedColor = FontColor();
        SetFontColor(FClickedColor);
        FClickPending = true;
    }
    QLabel::mousePressEvent(event);
    // The label keeps the press, so its release comes back here even from outside the label.
    event->accept();
}

void TQxURLLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click shows the clicked colour but never opens the target again.
    if (event->button() == Qt::LeftButton) {
        FSavedColor = FontColor();
        SetFontColor(FClickedColor);
        FClickPending = false;
    }
    event->accept();
}

void TQxURLLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const bool click = FClickPending && rect().contains(event->position().toPoint());
        FClickPending = false;
        if (click) {
            // The clicked colour stays on while the shell request runs. An error from an OnClick
            // handler is reported here, so the colour is restored all the same.
            const QPointer<TQxURLLabel> alive(this);
            ondrel::ui::CallHandler([this] { Click(); });
            if (!alive)
                return;
        }
        SetFontColor(FSavedColor);
    }
    QLabel::mouseReleaseEvent(event);
    event->accept();
}

void TQxURLLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (!FStaticUnderline)
        SetUnderline(true);
}

void TQxURLLabel::leaveEvent(QEvent* event)
{
    if (!FStaticUnderline)
        SetUnderline(false);
    QLabel::leaveEvent(event);
}

void TQxURLLabel::contextMenuEvent(QContextMenuEvent* event)
{
    FPopupMenu->popup(event->globalPos());
    event->accept();
}
