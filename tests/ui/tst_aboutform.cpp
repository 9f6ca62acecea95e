// The about window: its texts and layout, the two links, how it closes, and that every opening
// builds a window of its own.
#include "Application.h"
#include "Clipboard.h"
#include "Dialogs.h"
#include "QxURLLabel.h"
#include "Shell.h"
#include "uAbout.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString mailAddress = QStringLiteral("ondrel@tessary.example");
const QString makerHomePage = QStringLiteral("https://www.tessary.example/");

// Opens the window the way Help, About does: created with an owner, shown modally, then freed.
// `whileOpen` runs once the modal showing has started.
int OpenAbout(QWidget* owner, const std::function<void()>& whileOpen)
{
    AboutForm = new TAboutForm(owner);
    QTimer::singleShot(0, AboutForm, whileOpen);
    const int result = AboutForm->exec();
    delete AboutForm;
    AboutForm = nullptr;
    return result;
}

} // namespace

class TestAboutForm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<TAboutForm> form;
    QStringList opened;

private Q_SLOTS:
    void init()
    {
        opened.clear();
        owner = std::make_unique<QWidget>();
        form = std::make_unique<TAboutForm>(owner.get());
        ondrel::ui::SetShellHook([this](const QString& target) { opened << target; });
    }

    void cleanup()
    {
        ondrel::ui::SetShellHook({});
        form.reset();
        owner.reset();
    }

    void windowSettings()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("About Ondrel"));
        QCOMPARE(form->size(), QSize(298, 352));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(form->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(form->font().pixelSize(), 11);
        QCOMPARE(form->parentWidget(), owner.get());
    }

    void controlsAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1" << QPoint(54, 8) << "Ondrel";
        QTest::newRow("Label2") << "Label2" << QPoint(54, 58) << "Verify and generate credit card number.";
        QTest::newRow("Label5") << "Label5" << QPoint(14, 170) << "E-mail:";
        QTest::newRow("Label6") << "Label6" << QPoint(14, 186) << "Home Page:";
        QTest::newRow("Label7") << "Label7" << QPoint(54, 74) << "Version: 1.40";
        QTest::newRow("QxURLLabel1") << "QxURLLabel1" << QPoint(52, 170) << mailAddress;
        QTest::newRow("QxURLLabel2") << "QxURLLabel2" << QPoint(79, 186) << makerHomePage;
        QTest::newRow("Label3") << "Label3" << QPoint(14, 98) << QString();
        QTest::newRow("Label4") << "Label4" << QPoint(14, 130) << QString();
    }

    void controlsAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, at);
        QFETCH(QString, text);
        const auto* label = form->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->pos(), at);
        if (!text.isNull())
            QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Sized to the text and inside the window: nothing is cut off.
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(form->rect().contains(label->geometry()));
    }

    void creditsAndCopyright()
    {
        QCOMPARE(form->Label3->text().count(QLatin1Char('\n')), 1);
        QVERIFY(form->Label3->text().contains(QLatin1Char('@')));
        QCOMPARE(
            form->Label4->text(), QStringLiteral("Copyright \u00a9 2026 Tessary.\nReleased under the MIT licence."));
        // Both lie inside the bevel and clear of the rows below them.
        for (const QLabel* block : { form->Label3, form->Label4 })
            QVERIFY(form->Bevel1->geometry().contains(block->geometry()));
        QVERIFY(form->Label3->geometry().bottom() < form->Label4->y());
        QVERIFY(form->Label4->geometry().bottom() < form->Label5->y());
    }

    void captionsLeaveRoomForTheLinks()
    {
        // The captions' text, in the font the program substitutes, ends before its link begins.
        const auto textEnd
            = [](const QLabel* label) { return label->x() + label->fontMetrics().horizontalAdvance(label->text()); };
        QVERIFY(textEnd(form->Label5) <= form->QxURLLabel1->x());
        QVERIFY(textEnd(form->Label6) <= form->QxURLLabel2->x());
        QVERIFY(form->Label1->geometry().right() < form->width());
        QVERIFY(form->Bevel1->geometry().contains(form->QxURLLabel2->geometry()));
    }

    void productNameInItsOwnFont()
    {
        const QFont name = form->Label1->font();
        QCOMPARE(name.family(), QStringLiteral("Times New Roman"));
        QCOMPARE(name.pixelSize(), 21);
        QVERIFY(name.italic());
    }

    void iconBevelAndButton()
    {
        QCOMPARE(form->imgIcon->geometry(), QRect(8, 12, 32, 32));
        QCOMPARE(form->imgIcon->pixmap().size(), QSize(32, 32));
        QVERIFY(form->imgIcon->pixmap().hasAlpha());
        QCOMPARE(form->Bevel1->geometry(), QRect(8, 94, 283, 219));
        QCOMPARE(form->Bevel1->frameShape(), QFrame::Box);
        QCOMPARE(form->Bevel1->frameShadow(), QFrame::Sunken);
        QCOMPARE(form->btnOK->text(), QStringLiteral("&OK"));
        QCOMPARE(form->btnOK->geometry(), QRect(212, 321, 75, 25));
        // The only control that takes the focus.
        const QList<QWidget*> children = form->findChildren<QWidget*>();
        for (const QWidget* child : children) {
            if (child != form->btnOK && !qobject_cast<const QMenu*>(child))
                QCOMPARE(child->focusPolicy(), Qt::NoFocus);
        }
    }

    void linksKeepTheLabelsOwnSettings()
    {
        for (const TQxURLLabel* link : { form->QxURLLabel1, form->QxURLLabel2 }) {
            QCOMPARE(link->FontColor(), QColor(0, 0, 255));
            QCOMPARE(link->ClickedColor(), QColor(128, 0, 128));
            QVERIFY(link->StaticUnderline());
            QVERIFY(link->font().underline());
            QCOMPARE(link->font().family(), QStringLiteral("MS Sans Serif"));
            QCOMPARE(link->font().pixelSize(), 11);
            QCOMPARE(link->cursor().shape(), Qt::BitmapCursor);
            QCOMPARE(link->cursor().hotSpot(), QPoint(5, 0));
        }
    }

    void mailLinkOpensMailtoAndCopiesTheBareAddress()
    {
        QTest::mouseClick(form->QxURLLabel1, Qt::LeftButton);
        QTest::mouseClick(form->QxURLLabel2, Qt::LeftButton);
        QCOMPARE(opened, (QStringList { QStringLiteral("mailto:") + mailAddress, makerHomePage }));
        form->QxURLLabel1->CopyItem()->trigger();
        QCOMPARE(ondrel::ui::ClipboardText(), mailAddress);
    }

    void centredOnTheScreen()
    {
        // Not over its owner, wherever the owner is.
        owner->setGeometry(5, 5, 100, 80);
        owner->show();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QPoint screenCentre = form->screen()->geometry().center();
        QTRY_VERIFY((form->frameGeometry().center() - screenCentre).manhattanLength() <= 2);
    }

    void escapeDoesNothing()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QSignalSpy finished(form.get(), &QDialog::finished);
        // From the button, which passes Escape on to the window, and at the window itself.
        QTest::keyClick(form->btnOK, Qt::Key_Escape);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QCOMPARE(finished.count(), 0);
    }

    void okAndTheCloseBoxEndTheShowingAlike_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("OK") << false;
        QTest::newRow("close box") << true;
    }

    void okAndTheCloseBoxEndTheShowingAlike()
    {
        QFETCH(bool, byCloseBox);
        const int result = OpenAbout(owner.get(), [byCloseBox] {
            if (byCloseBox)
                AboutForm->close();
            else
                QTest::mouseClick(AboutForm->btnOK, Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(opened.isEmpty());
    }

    void okByKeyboard()
    {
        const int result = OpenAbout(owner.get(), [] {
            AboutForm->btnOK->setFocus();
            QTest::keyClick(AboutForm->btnOK, Qt::Key_Space);
        });
        QCOMPARE(result, int(QDialog::Rejected));
    }

    void everyOpeningBuildsAWindowOfItsOwn()
    {
        QList<TAboutForm*> shown;
        int destroyed = 0;
        for (int opening = 0; opening < 2; ++opening) {
            OpenAbout(owner.get(), [&] {
                QVERIFY(AboutForm->isVisible());
                QVERIFY(AboutForm->isModal());
                QCOMPARE(AboutForm->QxURLLabel1->cursor().shape(), Qt::BitmapCursor);
                QCOMPARE(AboutForm->QxURLLabel2->cursor().shape(), Qt::BitmapCursor);
                shown << AboutForm;
                connect(AboutForm, &QObject::destroyed, this, [&] { ++destroyed; });
                AboutForm->btnOK->click();
            });
            QCOMPARE(AboutForm, nullptr);
            QCOMPARE(destroyed, opening + 1);
        }
        QCOMPARE(shown.size(), 2);
        // Of the owner's about windows only the fixture's own is left.
        QCOMPARE(owner->findChildren<TAboutForm*>().size(), 1);
    }
};

int main(int argc, char** argv)
{
    ondrel::ui::TApplication app(argc, argv);
    app.Initialize();
    TestAboutForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aboutform.moc"
