// A label that behaves like a link: blue underlined text under a hand pointer that opens its
// target with the desktop shell when clicked and copies its caption from a context menu.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QAction;
class QContextMenuEvent;
class QEnterEvent;
class QEvent;
class QMenu;
class QMouseEvent;

class TQxURLLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URLTarget READ URLTarget WRITE SetURLTarget)
    Q_PROPERTY(QColor ClickedColor READ ClickedColor WRITE SetClickedColor)
    Q_PROPERTY(QString Author READ Author WRITE SetAuthor)
    Q_PROPERTY(bool StaticUnderline READ StaticUnderline WRITE SetStaticUnderline)

public:
    explicit TQxURLLabel(QWidget* owner = nullptr);
    ~TQxURLLabel() override;

    QString URLTarget() const { return FURLTarget; }
    void SetURLTarget(const QString& target) { FURLTarget = target; }

    QColor ClickedColor() const { return FClickedColor; }
    void SetClickedColor(const QColor& color) { FClickedColor = color; }

    // Always the credit text; a written value is kept apart and never read.
    QString Author() const { return FAuthor; }
    void SetAuthor(const QString& author) { FDummyAuthor = author; }

    bool StaticUnderline() const { return FStaticUnderline; }
    void SetStaticUnderline(bool value);

    // The caption; the label sizes itself to it.
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

    // The text colour (the palette's window-text role).
    QColor FontColor() const;
    void SetFontColor(const QColor& color);

    // The label's own context menu and its one item.
    QMenu* PopupMenu() const { return FPopupMenu; }
    QAction* CopyItem() const { return FCopyItem; }

    // Runs the click: OnClick, then the shell open of the target unless it is blank.
    void Click();

    // The Copy command: the caption goes to the clipboard.
    void CopyClick();

Q_SIGNALS:
    // OnClick: raised by Click before the target is opened.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetUnderline(bool underline);

    QString FURLTarget;
    QColor FClickedColor;
    QString FAuthor;
    QString FDummyAuthor;
    bool FStaticUnderline = false;
    QColor FSavedColor = QColor(0, 0, 0);
    // True between a left press that can end in a click and its release; the second press of a
    // double-click does not set it.
    bool FClickPending = false;
    QMenu* FPopupMenu = nullptr;
    QAction* FCopyItem = nullptr;
};
