// The main window: tests a typed card number against a family and an expiry month, runs the
// random card search, and opens the card list generator, the help and the about window.
#pragma once

#include "checker/QxOndrel.h"
#include "checker/RandomSearch.h"

#include <QMainWindow>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The program's one card checker, also driven by the card list generator window.
    ondrel::TQxOndrel CardVer;

    QStatusBar* sbMain = nullptr;
    QMenuBar* mmMain = nullptr;
    QMenu* Program1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Content1 = nullptr;
    QAction* N1 = nullptr;
    QAction* ContactAuthor1 = nullptr;
    QAction* TessaryHomePage1 = nullptr;
    QAction* OndrelHomePage1 = nullptr;
    QAction* N2 = nullptr;
    QAction* About1 = nullptr;
    QFrame* Bevel4 = nullptr;
    QGroupBox* gbTestCard = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* cbCardName = nullptr;
    QLineEdit* eCardNumber = nullptr;
    QLineEdit* eCardExpire = nullptr;
    QPushButton* TestBtn = nullptr;
    QGroupBox* gbCardGenerator = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* lblProcess = nullptr;
    QPushButton* RandomBtn = nullptr;
    QComboBox* cbDigit = nullptr;
    QPushButton* StopBtn = nullptr;
    QPushButton* btnCardList = nullptr;

    void FormShow();
    void InitDisplay();
    void cbCardNameChange();
    void eCardExpireExit();
    void eCardNumberExit();
    void TestBtnClick();
    void RandomBtnClick();
    void StopBtnClick();
    void FormCloseQuery(bool& CanClose);
    void Exit1Click();
    void Content1Click();
    void ContactAuthor1Click();
    void TessaryHomePage1Click();
    void OndrelHomePage1Click();
    void About1Click();
    void btnCardListClick();

    // What Start Random gives the search: this window's expiry text, its stop flag, the progress
    // report into lblProcess and eCardNumber, and the processing of pending messages.
    ondrel::TSearchHooks SearchHooks();

    // Read access for tests and diagnostics; only the handlers above write the flag.
    bool IsStopRequested() const { return StopRequested; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildControls();

    bool StopRequested = false;
    // The edit that the user last entered; a focus loss counts as leaving it only for this edit, so
    // that an edit which never really got the focus (the exit handler moved it back) is not left.
    QWidget* m_enteredEdit = nullptr;
    // An exit check is running: the focus changes of its box and of its refocus leave nothing.
    bool m_inExitCheck = false;
    bool m_shownOnce = false;
};

// The program's one main window, created at start-up.
extern TMainForm* MainForm;
