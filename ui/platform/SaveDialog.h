// The save dialog as the windows use it, with a hook through which tests answer it.
// Filters are given in the "Description|mask|Description|mask" form and shown as the toolkit's filters.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace ondrel::ui {

enum TSaveDialogOption : unsigned {
    ofOverwritePrompt = 1u << 0, // ask before an existing file is replaced
    ofHideReadOnly = 1u << 1, // no read-only check box (the toolkit's dialog never has one)
};

// What a dialog would have shown, as handed to a test's hook.
struct SaveDialogRequest
{
    QString Title;
    QStringList NameFilters; // the toolkit's filter strings, in order
    QString SelectedNameFilter;
    QString DefaultSuffix;
    QString FileName; // offered name, empty for none
    QString InitialDir;
    bool OverwritePrompt = false;
};

// The hook answers with the chosen name, or nothing for a cancelled dialog.
using SaveDialogHook = std::function<std::optional<QString>(const SaveDialogRequest&)>;

// While a hook is installed no dialog is shown. An empty hook restores the real dialog.
void SetSaveDialogHook(SaveDialogHook hook);

// Turns "Text files (*.txt)|*.txt|All files (*.*)|*.*" into "Text files (*.txt)", "All files (*)".
// A mask of "*.*" means every file, with or without an extension.
QStringList NameFiltersFromFilter(const QString& filter);

class TSaveDialog
{
public:
    QString Title;
    QString Filter;
    int FilterIndex = 1; // counted from 1; updated to the filter in force when the dialog closed
    QString DefaultExt; // without the dot; added when the chosen name has no extension
    unsigned Options = 0;
    QString InitialDir;
    QString FileName; // offered when the dialog opens; the chosen name after Execute() returns true

    // Shows the dialog modally. False when the user cancelled; FileName is then unchanged.
    bool Execute(QWidget* parent = nullptr);

    SaveDialogRequest Request() const;
};

} // namespace ondrel::ui
