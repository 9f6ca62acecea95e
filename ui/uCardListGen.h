// The card list generator window: builds a numbered list of random card numbers that pass the
// check, copies one to the clipboard and saves the list as the card list text file.
#pragma once

#include "SaveDialog.h"
#include "checker/RandomSearch.h"

#include <QDialog>
#include <QTableView>

#include <cstdint>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class TCardListModel;

namespace ondrel::ui {
class TRxSpinEdit;
}

// The card list's view: a report of two columns, one row of text per card, all rows alike. A table
// view rather than a tree view: a tree lays all its rows out again whenever one is added, which costs
// more the longer the list is, while a table's rows take no work until they are drawn.
class TCardListView : public QTableView
{
public:
    explicit TCardListView(QWidget* parent);

    QHeaderView* header() const { return horizontalHeader(); }

protected:
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    // Rows as high as a row of the window's text needs, as a list of rows has them.
    void UpdateRowHeight();
};

class TCardListForm : public QDialog
{
    Q_OBJECT

public:
    explicit TCardListForm(QWidget* owner);
    ~TCardListForm() override;

    TCardListView* lvCardList = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbCardName = nullptr;
    QLabel* Label7 = nullptr;
    QComboBox* cbDigit = nullptr;
    QLabel* Label2 = nullptr;
    ondrel::ui::TRxSpinEdit* eCardCount = nullptr;
    QPushButton* btnGenList = nullptr;
    QPushButton* btnQuit = nullptr;
    QPushButton* btnStop = nullptr;
    QStatusBar* sbCardList = nullptr;
    QMenu* pmCardList = nullptr;
    QAction* mnCopy = nullptr;
    QAction* mnSave = nullptr;
    ondrel::ui::TSaveDialog savedCardList;

    void FormShow();
    void cbCardNameChange();
    void btnGenListClick();
    void btnStopClick();
    void pmCardListPopup();
    void mnCopyClick();
    void mnSaveClick();

    // The status bar's two panels: 0 the count of candidates tested, 1 the candidate.
    QString PanelText(int index) const;

    // The hooks every search of a run is given: the main window's expiry text, this window's stop
    // flag, the progress report into the status bar and the processing of pending messages.
    ondrel::TSearchHooks SearchHooks();

    // Appends one row to the list, as a run does for a card that ended valid.
    void AppendRow(std::int32_t index, const std::string& number);

    // Read access for tests and diagnostics; only the handlers write these.
    bool IsStopRequested() const { return StopRequested; }
    bool IsRunning() const { return m_running; }

    // While a run is going, a close (Exit, the close box) is remembered and carried out once the
    // run has ended and control is back in the modal loop.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void FinishPendingClose();

    bool StopRequested = false;

    TCardListModel* m_rows = nullptr;
    QLabel* m_panels[2] = { nullptr, nullptr };
    bool m_running = false;
    bool m_closePending = false;
    int m_pendingResult = 0;
};

// The window while it is open (created by the main window, freed when it closes).
extern TCardListForm* CardListForm;
