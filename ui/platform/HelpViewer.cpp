#include "HelpViewer.h"

namespace ondrel::ui {

void ShowHelpContents(const QString&)
{
}

} // namespace ondrel::ui
