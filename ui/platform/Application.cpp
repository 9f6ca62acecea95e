#include "Application.h"

#include "Ansi.h"
#include "Dialogs.h"
#include "HelpViewer.h"

#include <QEventLoop>

namespace ondrel::ui {

namespace {

TApplication* theApplication = nullptr;

HelpHook& helpHook()
{
    static HelpHook installed;
    return installed;
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    theApplication = this;
}

TApplication::~TApplication()
{
    if (theApplication == this)
        theApplication = nullptr;
}

TApplication* Application()
{
    return theApplication;
}

void TApplication::Initialize()
{
    setQuitOnLastWindowClosed(true);
}

QString TApplication::Title() const
{
    return applicationDisplayName();
}

void TApplication::SetTitle(const QString& title)
{
    setApplicationDisplayName(title);
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HelpCommand(int command, int data)
{
    if (helpHook()) {
        helpHook()(m_helpFile, command, data);
        return;
    }
    if (command == HELP_CONTENTS)
        ShowHelpContents(m_helpFile);
}

void TApplication::SetHelpHook(HelpHook hook)
{
    helpHook() = std::move(hook);
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void TApplication::HandleException(const std::exception& error)
{
    ShowErrorBox(Title(), ErrorBoxText(FromAnsi(error.what())));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(error);
    }
    return false;
}

} // namespace ondrel::ui
