#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace ondrel::ui {

namespace {

ShellHook& hook()
{
    static ShellHook installed;
    return installed;
}

} // namespace

void SetShellHook(ShellHook newHook)
{
    hook() = std::move(newHook);
}

void ShellOpen(const QString& target)
{
    if (hook()) {
        hook()(target);
        return;
    }
    QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
}

} // namespace ondrel::ui
