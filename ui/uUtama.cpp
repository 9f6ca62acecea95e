#include "uUtama.h"

#include "Addresses.h"
#include "Ansi.h"
#include "Application.h"
#include "Dialogs.h"
#include "Placement.h"
#include "Shell.h"
#include "checker/RandomSearch.h"
#include "checker/RunTime.h"
#include "uAbout.h"
#include "uCardListGen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

TMainForm* MainForm = nullptr;

// Q_INIT_RESOURCE cannot stand inside a namespace; the icon lives in the ui library's resources.
static void initImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace {

using namespace ondrel::ui;

// The window was laid out in pixels for an 8-point sans-serif face at 96 dpi; the application
// object maps that face to one installed here whose widths fit the same pixels.
constexpr int kFontPixelSize = kWindowFontPixelSize;
constexpr int kClientWidth = 290;
constexpr int kClientHeight = 246;
constexpr int kStatusBarHeight = 19;

const char* const kCreditLine = "Ondrel 1.40 - freeware by Tessary Labs";

QLabel* makeLabel(const QString& caption, QWidget* parent, int left, int top, const char* name)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(false); // transparent: the group's background shows through
    label->move(left, top);
    label->adjustSize();
    return label;
}

template<class W> W* place(W* widget, int left, int top, int width, int height, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Connects a signal to a handler of the window through CallHandler, so an error escaping the
// handler reaches the default error box instead of unwinding through Qt.
template<class Sender, class Signal, class Handler>
void connectHandler(Sender* sender, Signal signal, TMainForm* form, Handler handler)
{
    QObject::connect(sender, signal, form, [form, handler] { CallHandler([form, handler] { (form->*handler)(); }); });
}

// Runs its action on every way out of a scope; Start Random uses it to put the controls of the
// idle state back and clear the stop flag however a search ends:
// result, stop, or an error from the checker that is still on its way to the default error box.
class OnScopeExit
{
public:
    explicit OnScopeExit(std::function<void()> restore) : m_restore(std::move(restore)) { }
    ~OnScopeExit() { m_restore(); }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    std::function<void()> m_restore;
};

// Drops the one mouse press that is being delivered right now, then goes; if none comes it goes
// when the loop next runs.
class StalePressEater : public QObject
{
public:
    explicit StalePressEater(QCoreApplication* application) : QObject(application)
    {
        application->installEventFilter(this);
        QTimer::singleShot(0, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        qApp->removeEventFilter(this);
        deleteLater();
        return true;
    }
};

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    initImageResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Ondrel"));
    // The drawn icon needs Qt's SVG plug-in, which a plain Qt install may lack; the 32-pixel
    // picture stands in then. It is read as the PNG it is: naming the format spares asking the MIME
    // database and every image plug-in what the file might be, which costs more than the reading.
    QIcon icon(QStringLiteral(":/images/ondrel.svg"));
    icon.addPixmap(QPixmap(QStringLiteral(":/images/ondrel32.png"), "PNG"));
    setWindowIcon(icon);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(kFontPixelSize);
    setFont(windowFont);

    BuildMenus();
    BuildControls();

    // The group captions sit on the frame line, as the layout expects: the controls start 18 pixels
    // below the top of each group, which leaves no room for a caption above the frame. The sheet goes
    // on the two groups, not the window: on the window it would send the menu bar and the status bar
    // through the style-sheet style too, whose polishing is a good share of the start-up.
    const QString groupStyle
        = QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
                         "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                         " left: 6px; padding: 0px; }");
    for (QGroupBox* group : { gbTestCard, gbCardGenerator })
        group->setStyleSheet(groupStyle);

    // Fixed size: the layout holds the window at menu bar + client area, and nothing resizes it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    helpKey->setObjectName(QStringLiteral("HelpKey"));
    helpKey->setContext(Qt::WindowShortcut);
    connectHandler(helpKey, &QShortcut::activated, this, &TMainForm::Content1Click);
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildMenus()
{
    mmMain = new QMenuBar(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    setMenuBar(mmMain);

    Program1 = mmMain->addMenu(QStringLiteral("&Program"));
    Program1->setObjectName(QStringLiteral("Program1"));
    Exit1 = Program1->addAction(QStringLiteral("E&xit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));

    Help1 = mmMain->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Content1 = Help1->addAction(QStringLiteral("&Content"));
    Content1->setObjectName(QStringLiteral("Content1"));
    N1 = Help1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    ContactAuthor1 = Help1->addAction(QStringLiteral("C&ontact Author"));
    ContactAuthor1->setObjectName(QStringLiteral("ContactAuthor1"));
    TessaryHomePage1 = Help1->addAction(QStringLiteral("&Tessary Home Page"));
    TessaryHomePage1->setObjectName(QStringLiteral("TessaryHomePage1"));
    OndrelHomePage1 = Help1->addAction(QStringLiteral("Ondrel &Home Page"));
    OndrelHomePage1->setObjectName(QStringLiteral("OndrelHomePage1"));
    N2 = Help1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    About1 = Help1->addAction(QStringLiteral("&About"));
    About1->setObjectName(QStringLiteral("About1"));

    connectHandler(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connectHandler(Content1, &QAction::triggered, this, &TMainForm::Content1Click);
    connectHandler(ContactAuthor1, &QAction::triggered, this, &TMainForm::ContactAuthor1Click);
    connectHandler(TessaryHomePage1, &QAction::triggered, this, &TMainForm::TessaryHomePage1Click);
    connectHandler(OndrelHomePage1, &QAction::triggered, this, &TMainForm::OndrelHomePage1Click);
    connectHandler(About1, &QAction::triggered, this, &TMainForm::About1Click);
}

void TMainForm::BuildControls()
{
    // The client area below the menu bar: the controls' pixel positions count from its top left,
    // and the status bar takes the bottom of it.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(client);

    Bevel4 = place(new QFrame(client), 0, 0, kClientWidth, 3, "Bevel4");
    Bevel4->setFrameShape(QFrame::HLine);
    Bevel4->setFrameShadow(QFrame::Sunken);

    gbTestCard = place(new QGroupBox(QStringLiteral(" Test card "), client), 8, 10, 273, 113, "gbTestCard");
    Label1 = makeLabel(QStringLiteral("&Credit cards:"), gbTestCard, 6, 18, "Label1");
    Label4 = makeLabel(QStringLiteral("&Expiration date:"), gbTestCard, 182, 18, "Label4");
    Label2 = makeLabel(QStringLiteral("Credit card &number: (min. 13 digit)"), gbTestCard, 6, 64, "Label2");

    cbCardName = place(new QComboBox(gbTestCard), 6, 36, 164, 21, "cbCardName");
    cbCardName->setEditable(false);
    cbCardName->addItems({ QStringLiteral("American Express, Optima"), QStringLiteral("Visa"),
        QStringLiteral("MasterCard, EuroCard"), QStringLiteral("Discover, Novus") });
    eCardExpire = place(new QLineEdit(gbTestCard), 182, 36, 83, 21, "eCardExpire");
    eCardExpire->setMaxLength(7);
    eCardExpire->setToolTip(QStringLiteral("use mm/yyyy format"));
    eCardNumber = place(new QLineEdit(QStringLiteral("0"), gbTestCard), 6, 81, 164, 21, "eCardNumber");
    eCardNumber->setMaxLength(16);
    TestBtn = place(new QPushButton(QStringLiteral("&Test Validity"), gbTestCard), 182, 81, 83, 25, "TestBtn");
    TestBtn->setAutoDefault(false);

    Label1->setBuddy(cbCardName);
    Label4->setBuddy(eCardExpire);
    Label2->setBuddy(eCardNumber);

    gbCardGenerator
        = place(new QGroupBox(QStringLiteral(" Random card generator "), client), 8, 130, 273, 89, "gbCardGenerator");
    Label7 = makeLabel(QStringLiteral("&Digit numbers:"), gbCardGenerator, 6, 18, "Label7");
    Label8 = makeLabel(QStringLiteral("Processing:"), gbCardGenerator, 8, 63, "Label8");
    lblProcess = makeLabel(QStringLiteral("0 cards"), gbCardGenerator, 68, 63, "lblProcess");
    // The count grows while a search runs; give it the room up to the button beside it.
    lblProcess->resize(145 - 68 - 2, lblProcess->height());

    cbDigit = place(new QComboBox(gbCardGenerator), 6, 36, 84, 21, "cbDigit");
    cbDigit->setEditable(false);
    cbDigit->addItems({ QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("15"), QStringLiteral("16") });
    RandomBtn = place(new QPushButton(QStringLiteral("&Start Random"), gbCardGenerator), 94, 36, 84, 21, "RandomBtn");
    StopBtn = place(new QPushButton(QStringLiteral("Stop &Random"), gbCardGenerator), 182, 36, 84, 21, "StopBtn");
    StopBtn->setEnabled(false);
    btnCardList = place(
        new QPushButton(QStringLiteral("Card &List Generator"), gbCardGenerator), 145, 61, 121, 21, "btnCardList");
    for (QPushButton* button : { RandomBtn, StopBtn, btnCardList })
        button->setAutoDefault(false);
    Label7->setBuddy(cbDigit);

    // Tab order: the test group before the generator group, each in its own order.
    QWidget::setTabOrder(cbCardName, eCardExpire);
    QWidget::setTabOrder(eCardExpire, eCardNumber);
    QWidget::setTabOrder(eCardNumber, TestBtn);
    QWidget::setTabOrder(TestBtn, cbDigit);
    QWidget::setTabOrder(cbDigit, RandomBtn);
    QWidget::setTabOrder(RandomBtn, StopBtn);
    QWidget::setTabOrder(StopBtn, btnCardList);

    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setSizeGripEnabled(false);
    sbMain->setFixedHeight(kStatusBarHeight);
    auto* panel = new QLabel(QString::fromLatin1(kCreditLine), sbMain);
    panel->setObjectName(QStringLiteral("sbMainPanel0"));
    panel->setIndent(3);
    sbMain->addWidget(panel, 1);
    setStatusBar(sbMain);

    connectHandler(cbCardName, &QComboBox::activated, this, &TMainForm::cbCardNameChange);
    connectHandler(TestBtn, &QPushButton::clicked, this, &TMainForm::TestBtnClick);
    connectHandler(RandomBtn, &QPushButton::clicked, this, &TMainForm::RandomBtnClick);
    connectHandler(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
    connectHandler(btnCardList, &QPushButton::clicked, this, &TMainForm::btnCardListClick);

    eCardExpire->installEventFilter(this);
    eCardNumber->installEventFilter(this);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A restore from the task bar is a spontaneous show; only showing the window runs FormShow.
    if (event->spontaneous())
        return;
    if (!m_shownOnce) {
        m_shownOnce = true;
        CenterOnScreen(this);
    }
    CallHandler([this] { FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    CallHandler([this, &canClose] { FormCloseQuery(canClose); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != eCardExpire && watched != eCardNumber)
        return QMainWindow::eventFilter(watched, event);

    auto* edit = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusIn) {
        // However the focus arrives, the user is now in this edit. That includes the window being
        // made active again with the focus in it: after an exit check's box, a window manager gives
        // the window back only once the check has put the focus into the edit, so that is the only
        // focus-in the edit gets before the user leaves it again.
        m_enteredEdit = edit;
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window or a popup taking the focus does not leave the edit. Nor does anything
        // that happens while an exit check runs: its box takes and gives back the activation, and
        // putting the focus back into the expiry edit takes it from the edit Tab had moved it to.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || m_inExitCheck)
            return QMainWindow::eventFilter(watched, event);
        const bool entered = m_enteredEdit == edit;
        m_enteredEdit = nullptr;
        // A disabled edit is not left by the user either.
        if (entered && edit->isEnabled()) {
            m_inExitCheck = true;
            const OnScopeExit checked([this] { m_inExitCheck = false; });
            if (edit == eCardExpire)
                CallHandler([this] { eCardExpireExit(); });
            else
                CallHandler([this] { eCardNumberExit(); });
            // Leaving by a mouse press, the handler may have shown a box, which took the button's
            // release; Qt still delivers the press to the control clicked once this returns. That
            // press is stale (it would leave a button held down or open a list), so it is dropped.
            if (reason == Qt::MouseFocusReason && QGuiApplication::mouseButtons() == Qt::NoButton)
                new StalePressEater(qApp);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormShow()
{
    InitDisplay();
}

void TMainForm::InitDisplay()
{
    cbCardName->setCurrentIndex(0);
    CardVer.SetCard(ondrel::ccAmex);
    eCardNumber->setText(QStringLiteral("0"));
    eCardExpire->setText(FromAnsi(ondrel::FormatDateTime("mm/yyyy", ondrel::Now())));
    cbDigit->setCurrentIndex(3);
    StopRequested = false;
}

void TMainForm::cbCardNameChange()
{
    switch (cbCardName->currentIndex()) {
    case 0:
        CardVer.SetCard(ondrel::ccAmex);
        break;
    case 1:
        CardVer.SetCard(ondrel::ccVisa);
        break;
    case 2:
        CardVer.SetCard(ondrel::ccMasterCard);
        break;
    case 3:
        CardVer.SetCard(ondrel::ccDiscover);
        break;
    default:
        break; // nothing selected: the checker keeps its family
    }
}

void TMainForm::eCardExpireExit()
{
    const std::string text = ToAnsi(eCardExpire->text());
    bool wrong = false;
    if (ondrel::Trim(text).empty()) {
        MessageDlg(QStringLiteral("Error : Must be in mm/yyyy format !!"), mtError, mbOK, 0);
        wrong = true;
    } else {
        // A month that is no number leaves the handler here, before the "/" is looked for.
        const std::int32_t month = ondrel::StrToInt(std::string_view(text).substr(0, 2));
        if (text.find('/') == std::string::npos) {
            MessageDlg(QStringLiteral("Error : Must be in mm/yyyy format !!"), mtError, mbOK, 0);
            wrong = true;
        } else if (month < 1 || month > 12) {
            MessageDlg(QStringLiteral("Error : Month must between 1..12 !!"), mtError, mbOK, 0);
            wrong = true;
        }
    }
    if (wrong) {
        eCardExpire->setText(QString());
        eCardExpire->setFocus();
    }
}

void TMainForm::eCardNumberExit()
{
    if (ondrel::Trim(ToAnsi(eCardNumber->text())).empty())
        eCardNumber->setText(QStringLiteral("0"));
}

void TMainForm::TestBtnClick()
{
    cbCardNameChange();
    CardVer.SetCardNumber(ToAnsi(eCardNumber->text()));
    CardVer.SetExpirationDate(ToAnsi(eCardExpire->text()));
    const ondrel::TCardValidity answer = CardVer.Valid();
    QString verdict;
    switch (answer) {
    case ondrel::cvValid:
        verdict = QStringLiteral(" is valid !!");
        break;
    case ondrel::cvInvalid:
        verdict = QStringLiteral(" is invalid !!");
        break;
    case ondrel::cvExpired:
        verdict = QStringLiteral(" is expired !!");
        break;
    }
    MessageDlg(QStringLiteral("Card Number : ") + eCardNumber->text() + verdict, mtInformation, mbOK, 0);
}

void TMainForm::RandomBtnClick()
{
    // The card list window may have left its own family in the shared checker.
    cbCardNameChange();

    TestBtn->setEnabled(false);
    RandomBtn->setEnabled(false);
    StopBtn->setEnabled(true);
    cbCardName->setEnabled(false);
    cbDigit->setEnabled(false);
    eCardExpire->setEnabled(false);
    btnCardList->setEnabled(false);
    const OnScopeExit idleAgain([this] {
        TestBtn->setEnabled(true);
        RandomBtn->setEnabled(true);
        StopBtn->setEnabled(false);
        cbCardName->setEnabled(true);
        cbDigit->setEnabled(true);
        eCardExpire->setEnabled(true);
        btnCardList->setEnabled(true);
        StopRequested = false;
    });

    const int digitCount = 13 + cbDigit->currentIndex();

    const ondrel::TSearchResult result = ondrel::SearchRandomCard(CardVer, digitCount, SearchHooks());
    if (result.Outcome == ondrel::soValid)
        MessageDlg(QStringLiteral("Card Number : ") + FromAnsi(result.Candidate) + QStringLiteral(" is VALID !!"),
            mtInformation, mbOK, 0);
    else if (result.Outcome == ondrel::soExpired)
        MessageDlg(QStringLiteral("Card Number : ") + FromAnsi(result.Candidate) + QStringLiteral(" is EXPIRED !!"),
            mtInformation, mbOK, 0);
}

ondrel::TSearchHooks TMainForm::SearchHooks()
{
    ondrel::TSearchHooks hooks;
    hooks.ExpiryText = [this] { return ToAnsi(eCardExpire->text()); };
    hooks.StopRequested = &StopRequested;
    hooks.Progress = [this](std::int32_t count, const std::string& candidate) {
        lblProcess->setText(FromAnsi(ondrel::IntToStr(count)) + QStringLiteral(" cards"));
        eCardNumber->setText(FromAnsi(candidate));
    };
    hooks.ProcessMessages = &TApplication::ProcessMessages;
    return hooks;
}

void TMainForm::StopBtnClick()
{
    StopRequested = true;
}

void TMainForm::FormCloseQuery(bool& CanClose)
{
    // The window always closes; a search under way sees the flag before its next candidate and
    // its handler winds down before the message loop ends.
    StopRequested = true;
    (void)CanClose;
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::Content1Click()
{
    if (TApplication* app = Application())
        app->HelpCommand(HELP_CONTENTS, 0);
}

void TMainForm::ContactAuthor1Click()
{
    ShellOpen(QStringLiteral("mailto:") + QLatin1String(kAuthorMail));
}

void TMainForm::TessaryHomePage1Click()
{
    ShellOpen(QLatin1String(kMakerHomePage));
}

void TMainForm::OndrelHomePage1Click()
{
    ShellOpen(QLatin1String(kProductHomePage));
}

void TMainForm::About1Click()
{
    const std::unique_ptr<TAboutForm> form(new TAboutForm(this));
    AboutForm = form.get();
    const OnScopeExit forget([] { AboutForm = nullptr; });
    form->exec();
}

void TMainForm::btnCardListClick()
{
    const std::unique_ptr<TCardListForm> form(new TCardListForm(this));
    CardListForm = form.get();
    const OnScopeExit forget([] { CardListForm = nullptr; });
    form->exec();
}
