#include "Dialogs.h"

#include "Placement.h"
#include <QGuiApplication>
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
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

QMessageBox::Icon iconFor(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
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
