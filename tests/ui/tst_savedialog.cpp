// The real save dialog as the card list window sets it up: what it offers (title, filters, the
// name chosen last), the extension it adds, its question before replacing a file, and that it
// leaves nothing behind in the user's home or configuration folders.
#include "Application.h"
#include "SaveDialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using ondrel::ui::TSaveDialog;

namespace {

// Set before the application object exists: Qt takes the user's folders from these once.
QTemporaryDir* home = nullptr;

QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestSaveDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    TSaveDialog dialog;

    // Answers the real dialog once it is up: `act` gets it, and its answer returns from Execute().
    bool execute(const std::function<void(QFileDialog*)>& act)
    {
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            seen = true;
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            act(shown);
            // A dialog that the answer left open (a failing test) is closed, never waited for.
            QTimer::singleShot(3000, shown, [shown] { shown->reject(); });
        });
        const bool chosen = dialog.Execute();
        return seen && chosen;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        dialog = TSaveDialog {};
        dialog.Title = QStringLiteral("Save Card List");
        dialog.Filter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
        dialog.FilterIndex = 1;
        dialog.DefaultExt = QStringLiteral("txt");
        dialog.Options = ondrel::ui::ofOverwritePrompt | ondrel::ui::ofHideReadOnly;
    }

    void offersItsSettingsAndTheLastName()
    {
        QString title;
        QStringList filters;
        QString selectedFilter;
        QVERIFY(execute([&](QFileDialog* shown) {
            title = shown->windowTitle();
            filters = shown->nameFilters();
            selectedFilter = shown->selectedNameFilter();
            shown->selectFile(dir->filePath(QStringLiteral("cards")));
            static_cast<QDialog*>(shown)->accept();
        }));
        QCOMPARE(title, QStringLiteral("Save Card List"));
        QCOMPARE(filters, QStringList({ QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)") }));
        QCOMPARE(selectedFilter, QStringLiteral("Text files (*.txt)"));
        QCOMPARE(dialog.FileName, dir->filePath(QStringLiteral("cards.txt")));

        // Opened again, it offers that name, in that folder.
        QStringList offered;
        QVERIFY(execute([&](QFileDialog* shown) {
            offered = shown->selectedFiles();
            static_cast<QDialog*>(shown)->accept();
        }));
        QCOMPARE(offered, QStringList { dir->filePath(QStringLiteral("cards.txt")) });
    }

    // A name typed without an extension gets "txt", and the question comes for the file of that
    // full name; No keeps the dialog open.
    void asksBeforeReplacingTheNameWithItsExtension()
    {
        QFile existing(dir->filePath(QStringLiteral("old.txt")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        QStringList questions;
        bool stillOpenAfterNo = false;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                questions << box->text();
                box->button(questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
            }
        });
        answer.start();
        QVERIFY(execute([&](QFileDialog* shown) {
            shown->selectFile(dir->filePath(QStringLiteral("old")));
            static_cast<QDialog*>(shown)->accept(); // asks; answered No
            stillOpenAfterNo = shown->isVisible();
            static_cast<QDialog*>(shown)->accept(); // asks again; answered Yes
        }));
        answer.stop();
        QVERIFY(stillOpenAfterNo);
        QCOMPARE(questions.size(), 2);
        QVERIFY2(questions[0].contains(QStringLiteral("old.txt")), qPrintable(questions[0]));
        QCOMPARE(dialog.FileName, dir->filePath(QStringLiteral("old.txt")));
    }

    void cancelKeepsTheName()
    {
        dialog.FileName = dir->filePath(QStringLiteral("kept.txt"));
        QVERIFY(!execute([](QFileDialog* shown) { shown->reject(); }));
        QCOMPARE(dialog.FileName, dir->filePath(QStringLiteral("kept.txt")));
    }

    // The program keeps no settings: the dialog's history, folder and layout are written nowhere.
    // Runs last, after every dialog above has come and gone.
    void leavesNothingInTheHomeFolder()
    {
        QVERIFY(execute([&](QFileDialog* shown) {
            shown->setDirectory(dir->path());
            shown->selectFile(dir->filePath(QStringLiteral("last")));
            static_cast<QDialog*>(shown)->accept();
        }));
        QCOMPARE(FilesUnder(home->path()), QStringList());
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir scratchHome;
    QTemporaryDir scratchCache;
    if (!scratchHome.isValid() || !scratchCache.isValid())
        return 1;
    home = &scratchHome;
    qputenv("HOME", QFile::encodeName(scratchHome.path()));
    qunsetenv("XDG_CONFIG_HOME");
    // Font caches are no setting of the program's; they go elsewhere so the home folder shows only
    // what the dialog would leave.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratchCache.path()));

    ondrel::ui::TApplication app(argc, argv);
    app.Initialize();
    TestSaveDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savedialog.moc"
