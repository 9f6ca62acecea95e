#include "Dialogs.h"

#include "Placement.h"

#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

namespace ondrel::ui {

namespace {

MessageHook& hook()
{
    static MessageHook installed;
    return installed;
}

QString captionFor(TMsgDlgType type)
{
    return type == mtError ? QStringLiteral("Error") : QStringLiteral("Information");
}

QMessageBox::Icon iconFor(TMsgDlgType type)
{
    return type == mtError ? QMessageBox::Critical : QMessageBox::Information;
}

// A message box that stays in the centre of the screen: QMessageBox settles its size only while
// it is being shown, so centring before exec() would place it by a stale size.
class CentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        CenterOnScreen(this);
    }
};

void runBox(const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    CentredMessageBox box(icon, caption, text, QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("MessageDlg"));
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

void SetMessageHook(MessageHook newHook)
{
    hook() = std::move(newHook);
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgBtn, int)
{
    if (hook()) {
        hook()(ShownMessage { ShownMessage::MessageDlgBox, captionFor(type), text, type });
        return mrOk;
    }
    runBox(captionFor(type), text, iconFor(type));
    return mrOk;
}

void ShowErrorBox(const QString& caption, const QString& text)
{
    if (hook()) {
        hook()(ShownMessage { ShownMessage::ErrorBox, caption, text, mtError });
        return;
    }
    runBox(caption, text, QMessageBox::Critical);
}

} // namespace ondrel::ui
