#include "uAbout.h"

#include "Addresses.h"
#include "Ansi.h"
#include "Application.h"
#include "Placement.h"
#include "QxURLLabel.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>

TAboutForm* AboutForm = nullptr;

// The pictures live in a static library, whose resource initializer the linker keeps only when
// something calls it; registering twice is harmless.
static void initImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// A label at its place, sized to its text like the labels of the window's designer.
QLabel* NewLabel(QWidget* owner, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(owner);
    label->setObjectName(QLatin1String(name));
    // The credits hold an address in angle brackets: always plain text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->move(left, top);
    label->adjustSize();
    return label;
}

TQxURLLabel* NewLink(QWidget* owner, const char* name, const QString& caption, const QString& target, int left, int top)
{
    auto* link = new TQxURLLabel(owner);
    link->setObjectName(QLatin1String(name));
    link->move(left, top);
    link->SetCaption(caption);
    link->SetURLTarget(target);
    return link;
}

} // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
    initImageResources();
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Ondrel"));
    // A dialog frame: title bar and close box only, and no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(298, 352);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);

    // Created in painting order: the bevel lies behind the labels over it.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 94, 283, 219);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setPixmap(QPixmap(QStringLiteral(":/images/ondrel32.png")));
    imgIcon->setGeometry(8, 12, 32, 32);

    Label1 = NewLabel(this, "Label1", QString(), 54, 8);
    QFont nameFont(QStringLiteral("Times New Roman"));
    nameFont.setPixelSize(21);
    nameFont.setItalic(true);
    Label1->setFont(nameFont);
    Label1->setText(QStringLiteral("Ondrel"));
    Label1->adjustSize();

    Label2 = NewLabel(this, "Label2", QStringLiteral("Verify and generate credit card number."), 54, 58);
    Label3 = NewLabel(this, "Label3",
        QStringLiteral("Written by the Ondrel developers.\nOriginal code: R. Tessary <rt@tessary.example>"), 14, 98);
    Label4 = NewLabel(
        this, "Label4", QStringLiteral("Copyright \u00a9 2026 Tessary.\nReleased under the MIT licence."), 14, 130);
    Label5 = NewLabel(this, "Label5", QStringLiteral("E-mail:"), 14, 170);
    Label6 = NewLabel(this, "Label6", QStringLiteral("Home Page:"), 14, 186);
    Label7 = NewLabel(this, "Label7", QStringLiteral("Version: 1.40"), 54, 74);
    // The same addresses the main window's Help menu opens.
    const QString authorMail = ondrel::ui::FromAnsi(ondrel::ui::kAuthorMail);
    const QString makerHomePage = ondrel::ui::FromAnsi(ondrel::ui::kMakerHomePage);
    QxURLLabel1 = NewLink(this, "QxURLLabel1", authorMail, QStringLiteral("mailto:") + authorMail, 52, 170);
    QxURLLabel2 = NewLink(this, "QxURLLabel2", makerHomePage, makerHomePage, 79, 186);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(212, 321, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, [this] { ondrel::ui::CallHandler([this] { btnOKClick(); }); });
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::btnOKClick()
{
    // Closing a modal window ends its showing with the cancel result.
    close();
}

void TAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    ondrel::ui::CenterOnScreen(this);
}

void TAboutForm::keyPressEvent(QKeyEvent* event)
{
    // No button is the cancel button, so Escape does nothing here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
