// The clipboard as the windows use it: emptied, then given one plain text.
#pragma once

#include <QString>

namespace ondrel::ui {

void ClipboardSetText(const QString& text);
QString ClipboardText();

} // namespace ondrel::ui
