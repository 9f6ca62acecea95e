#include "SaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace ondrel::ui {

namespace {

SaveDialogHook& hook()
{
    static SaveDialogHook installed;
    return installed;
}

// The toolkit reads a filter's masks from the last parentheses of its text, so the description
// loses its own parenthesised masks and gets the converted ones.
QString NameFilter(QString description, const QString& masks)
{
    description = description.trimmed();
    if (description.endsWith(QLatin1Char(')'))) {
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            description = description.left(open).trimmed();
    }
    QStringList patterns;
    for (const QString& mask : masks.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = mask.trimmed();
        // "*.*" has always meant every file; here it would leave out names without a dot.
        patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    return description + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Qt's file dialog reads its history, last folder and layout from the user's Qt settings file
// (QtProject.conf under the configuration folder) and writes them back whenever a dialog object is
// destroyed, whether it was Qt's own or the desktop's. This program keeps no settings, so the
// user-scope settings path is pointed at a place where no folder or file can ever be made: the
// dialog then finds nothing to read and nothing it writes lands anywhere. The program uses no
// other Qt settings.
void KeepNoDialogSettings()
{
    static const bool pointed = [] {
        const QString nowhere = QStringLiteral("/dev/null");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
        return true;
    }();
    (void)pointed;
}

QString WithDefaultExt(const QString& name, const QString& defaultExt)
{
    if (name.isEmpty() || defaultExt.isEmpty() || QFileInfo(name).fileName().contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + defaultExt;
}

} // namespace

void SetSaveDialogHook(SaveDialogHook newHook)
{
    hook() = std::move(newHook);
}

QStringList NameFiltersFromFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << NameFilter(parts.at(i), parts.at(i + 1));
    return filters;
}

SaveDialogRequest TSaveDialog::Request() const
{
    SaveDialogRequest request;
    request.Title = Title;
    request.NameFilters = NameFiltersFromFilter(Filter);
    if (FilterIndex >= 1 && FilterIndex <= request.NameFilters.size())
        request.SelectedNameFilter = request.NameFilters.at(FilterIndex - 1);
    else if (!request.NameFilters.isEmpty())
        request.SelectedNameFilter = request.NameFilters.front();
    request.DefaultSuffix = DefaultExt;
    request.FileName = FileName;
    request.InitialDir = InitialDir;
    request.OverwritePrompt = (Options & ofOverwritePrompt) != 0;
    return request;
}

bool TSaveDialog::Execute(QWidget* parent)
{
    const SaveDialogRequest request = Request();
    QString chosen;
    if (hook()) {
        const std::optional<QString> answer = hook()(request);
        if (!answer)
            return false;
        chosen = *answer;
    } else {
        KeepNoDialogSettings();
        QFileDialog dialog(parent, request.Title, request.InitialDir);
        dialog.setObjectName(QStringLiteral("savedCardListDialog"));
        // Always the toolkit's own dialog, not the desktop's chooser: the choosers Qt reaches on
        // this platform (its GTK and desktop-portal themes) ask before replacing only the name as
        // typed, and Qt adds the default extension to their answer afterwards, so "cards" would
        // replace an existing "cards.txt" without the question. The toolkit's dialog adds the
        // extension first and asks about the file that will really be replaced.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.OverwritePrompt);
        dialog.setNameFilters(request.NameFilters);
        if (!request.SelectedNameFilter.isEmpty())
            dialog.selectNameFilter(request.SelectedNameFilter);
        dialog.setDefaultSuffix(request.DefaultSuffix);
        if (!request.FileName.isEmpty())
            dialog.selectFile(request.FileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().front();
        const qsizetype index = request.NameFilters.indexOf(dialog.selectedNameFilter());
        if (index >= 0)
            FilterIndex = static_cast<int>(index) + 1;
    }
    if (chosen.isEmpty())
        return false;
    FileName = WithDefaultExt(chosen, DefaultExt);
    return true;
}

} // namespace ondrel::ui
