// The application object of the program: its title and help file, the main window, the message
// loop, the processing of pending messages inside long handlers, and the default error handler
// that shows any error escaping an event handler and lets the program go on.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

namespace ondrel::ui {

constexpr int HELP_CONTENTS = 3;

// The pixel height of the windows' sans-serif face ("MS Sans Serif" 8 pt at 96 dpi).
constexpr int kWindowFontPixelSize = 11;

// True when there is a display to open windows on; otherwise says so on stderr. Checked before the
// application object is made, because the toolkit aborts without one.
bool DisplayAvailable();

using HelpHook = std::function<void(const QString& helpFile, int command, int data)>;

class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Prepares the application: quits when the main window closes, maps the windows' fonts to
    // installed faces, names the desktop entry.
    void Initialize();

    QString Title() const;
    void SetTitle(const QString& title);

    QString HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString& path) { m_helpFile = path; }

    // Creates a window; the first one created becomes the main window, whose closing ends Run().
    template<class TForm> void CreateForm(TForm*& reference)
    {
        reference = new TForm(nullptr);
        if (!m_mainForm)
            m_mainForm = reference;
    }
    QWidget* MainForm() const { return m_mainForm; }

    // Shows the main window and dispatches messages until it has closed.
    int Run();

    // Dispatches every pending message, then returns.
    static void ProcessMessages();

    // HELP_CONTENTS shows the contents page of the help file.
    void HelpCommand(int command, int data);

    // The default error handler: the error's text, with a full stop added when its last character
    // sorts after ".", in a box captioned with the application title.
    void HandleException(const std::exception& error);

    // Backstop: an exception that still reaches the dispatcher is handled, never let through.
    bool notify(QObject* receiver, QEvent* event) override;

    static void SetHelpHook(HelpHook hook);

private:
    QString m_title;
    QString m_helpFile;
    QPointer<QWidget> m_mainForm;
};

// The program's one application object (null before it is constructed).
TApplication* Application();

// Runs an event handler; an error escaping it goes to the default error handler, so no exception
// ever unwinds through the toolkit's own frames.
template<class F> void CallHandler(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& error) {
        if (TApplication* app = Application())
            app->HandleException(error);
    }
}

// The text the default error box shows for a message.
QString ErrorBoxText(const QString& message);

} // namespace ondrel::ui
