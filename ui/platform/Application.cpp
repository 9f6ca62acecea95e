#include "Application.h"

#include "Ansi.h"
#include "Dialogs.h"
#include "HelpViewer.h"

#include <QEventLoop>
#include <QFont>

#include <cstdio>
#include <cstdlib>

// Q_INIT_RESOURCE cannot stand inside a namespace. The help text is compiled into the ui library,
// a static library whose resource initialiser the linker would otherwise leave out.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace ondrel::ui {

namespace {

TApplication* theApplication = nullptr;

HelpHook& helpHook()
{
    static HelpHook installed;
    return installed;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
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
    initHelpResources();
    setQuitOnLastWindowClosed(true);
    // The menu entry's name, reverse-DNS as software centres want it; on Wayland it is the app id
    // by which the desktop finds the entry and its icon.
    setDesktopFileName(QStringLiteral("example.tessary.ondrel"));

    // The windows were laid out in pixels for faces this platform does not have. These stand-ins
    // were picked by measuring: at the windows' pixel sizes every caption fits its given width.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Nimbus Sans"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Nimbus Roman"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(kWindowFontPixelSize);
    setFont(font);
}

bool DisplayAvailable()
{
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    std::fputs("ondrel: no display found. Ondrel is a desktop program and needs a graphical session:\n"
               "run it inside X11 or Wayland (DISPLAY or WAYLAND_DISPLAY set), or under a virtual\n"
               "display such as 'xvfb-run ./build/app/ondrel'.\n",
        stderr);
    return false;
}

QString TApplication::Title() const
{
    return m_title;
}

void TApplication::SetTitle(const QString& title)
{
    // Kept apart from Qt's application display name: on X11 Qt appends that name to every window
    // title, and each window's caption must read exactly as given.
    m_title = title;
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
