#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ondrel::ui {

void ClipboardSetText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return; // no clipboard to be had: the copy silently has no effect
    clipboard->clear();
    clipboard->setText(text);
}

QString ClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace ondrel::ui
