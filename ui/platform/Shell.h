// The desktop shell's "open" for mail and web addresses. Tests install a hook that records the
// target instead of starting a browser or mail program.
#pragma once

#include <QString>

#include <functional>

namespace ondrel::ui {

using ShellHook = std::function<void(const QString& target)>;

// An empty hook restores the real shell.
void SetShellHook(ShellHook hook);

// Hands the target, exactly as given, to the desktop's handler for it; the result is not examined.
void ShellOpen(const QString& target);

} // namespace ondrel::ui
