// The engine speaks 8-bit Windows-1252 text; Qt speaks UTF-16. The windows convert only here, with
// the code page the engine keeps (text/Windows1252.h).
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ondrel::ui {

QString FromAnsi(std::string_view text);

// Characters outside Windows-1252 become '?'.
std::string ToAnsi(const QString& text);

} // namespace ondrel::ui
