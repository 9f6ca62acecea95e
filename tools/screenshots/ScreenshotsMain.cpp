// Opens each window of the program as a user would see it, fills it with something to show, and
// saves what it draws as a PNG: main-window.png, card-list.png and about.png in the folder given.
#include "Application.h"
#include "SpinEdit.h"
#include "uAbout.h"
#include "uCardListGen.h"
#include "uUtama.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <cstdio>

namespace {

// Shows the window, waits until it is exposed, then grabs its contents and writes them to the
// folder. A window that is never exposed gives false with no message, while a failed write is
// reported on stderr.
bool Save(QWidget* window, const QDir& folder, const QString& name)
{
    window->show();
    window->raise();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(300);
    const QString path = folder.filePath(name);
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    ondrel::ui::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    // Only names the folder and does not create it: with a missing folder the saves fail and the
    // exit code is 1.
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool saved = true;

    application.CreateForm(MainForm);
    MainForm->show();
    QTest::qWait(100);
    // findText gives -1 for an absent name, which leaves the box without a selection; that would
    // show in the picture, not in the exit code.
    MainForm->cbCardName->setCurrentIndex(MainForm->cbCardName->findText(QStringLiteral("Visa")));
    MainForm->eCardNumber->setText(QStringLiteral("4111111111111111"));
    MainForm->eCardExpire->setText(QStringLiteral("12/2030"));
    // `&=` keeps an earlier failure but still calls Save, so one failed picture does not stop the
    // later ones.
    saved &= Save(MainForm, folder, QStringLiteral("main-window.png"));

    CardListForm = new TCardListForm(MainForm);
    CardListForm->show();
    QTest::qWait(100);
    auto* count = CardListForm->findChild<ondrel::ui::TRxSpinEdit*>(QStringLiteral("eCardCount"));
    auto* generate = CardListForm->findChild<QAbstractButton*>(QStringLiteral("btnGenList"));
    // findChild gives null unless both name and type match; then this picture is skipped and the
    // run goes on to the about window.
    if (count && generate) {
        count->SetValue(12);
        generate->click(); // returns when the run has ended
        saved &= Save(CardListForm, folder, QStringLiteral("card-list.png"));
    } else {
        std::fprintf(stderr, "the card list window has no eCardCount or btnGenList yet\n");
        saved = false;
    }
    delete CardListForm;
    CardListForm = nullptr;

    AboutForm = new TAboutForm(MainForm);
    saved &= Save(AboutForm, folder, QStringLiteral("about.png"));
    delete AboutForm;
    AboutForm = nullptr;

    delete MainForm;
    MainForm = nullptr;
    return saved ? 0 : 1;
}
