// Modal message boxes as the windows use them: MessageDlg for the windows' own messages and
// the default error box of the application. Tests install a hook that answers instead.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ondrel::ui {

// The two kinds of box the windows show, and their one button.
enum TMsgDlgType { mtError, mtInformation };
enum TMsgDlgBtn { mbOK };

constexpr int mrOk = 1;

// What a box showed, as handed to a test's hook.
struct ShownMessage
{
    enum Kind { MessageDlgBox, ErrorBox };
    Kind kind = MessageDlgBox;
    QString caption;
    QString text;
    TMsgDlgType type = mtInformation;
};

using MessageHook = std::function<void(const ShownMessage&)>;

// While a hook is installed no box is shown: the hook receives what would have been shown and the
// box counts as closed with OK. An empty hook restores the real boxes.
void SetMessageHook(MessageHook hook);

// A modal box centred on the screen, captioned "Error" or "Information" (the type's word), with the
// type's icon and one OK button that is both default and cancel. Returns when it has been closed.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgBtn button = mbOK, int helpContext = 0);

// The application's default error box: caption, error icon, one OK button.
void ShowErrorBox(const QString& caption, const QString& text);

} // namespace ondrel::ui
