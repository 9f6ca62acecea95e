#include "uCardListGen.h"

#include "Ansi.h"
#include "Application.h"
#include "Clipboard.h"
#include "Placement.h"
#include "SpinEdit.h"
#include "checker/CardListFile.h"
#include "checker/CardListRun.h"
#include "files/SaveFile.h"
#include "uUtama.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>

#include <vector>

TCardListForm* CardListForm = nullptr;

using ondrel::ui::CallHandler;

// The rows of the list, kept as the card list file takes them so that saving needs no copy.
// A light model rather than one item object per row: a run may list 65000 rows.
//
// Every insertion the view is told of costs it a repaint of the list, however far below the visible
// rows the new one lands. Rows are therefore told to the view at most once per kShowInterval: a run
// appends one row per card and then pauses 100 ms, so each of its rows is still told (and shown) at
// once, while rows appended faster than that are told together when the interval is over.
class TCardListModel final : public QAbstractTableModel
{
public:
    static constexpr int kShowInterval = 40; // milliseconds

    explicit TCardListModel(QObject* parent) : QAbstractTableModel(parent)
    {
        m_showTimer.setSingleShot(true);
        QObject::connect(&m_showTimer, &QTimer::timeout, this, [this] { ShowPending(); });
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_shown; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        const ondrel::CardListRow& row = m_rows[static_cast<std::size_t>(index.row())];
        return ondrel::ui::FromAnsi(index.column() == 0 ? row.Caption : row.Number);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("No") : QStringLiteral("Card number");
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

    void Append(std::string caption, std::string number)
    {
        m_rows.push_back(ondrel::CardListRow { std::move(caption), std::move(number) });
        if (m_showTimer.isActive())
            return;
        const qint64 wait = m_sinceShown.isValid() ? kShowInterval - m_sinceShown.elapsed() : 0;
        if (wait <= 0)
            ShowPending();
        else
            m_showTimer.start(static_cast<int>(wait));
    }

    // Tells the view of every row appended and not yet shown.
    void ShowPending()
    {
        m_showTimer.stop();
        const int all = static_cast<int>(m_rows.size());
        if (m_shown == all)
            return;
        beginInsertRows(QModelIndex(), m_shown, all - 1);
        m_shown = all;
        endInsertRows();
        m_sinceShown.start();
    }

    void Clear()
    {
        beginResetModel();
        m_showTimer.stop();
        m_sinceShown.invalidate();
        m_rows.clear();
        m_rows.shrink_to_fit();
        m_shown = 0;
        endResetModel();
    }

    const std::vector<ondrel::CardListRow>& Rows() const { return m_rows; }

private:
    std::vector<ondrel::CardListRow> m_rows;
    int m_shown = 0; // the rows the view has been told of: the first m_shown of m_rows
    QTimer m_showTimer;
    QElapsedTimer m_sinceShown; // since the view was last told of rows; invalid when never
};

namespace {

// Cells draw no focus frame of their own: the view draws one around the whole current row.
class TRowFocusDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
    }
};

} // namespace

TCardListView::TCardListView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new TRowFocusDelegate(this));
    // A list of rows: no grid, no row numbers, no corner button, Tab leaves the list rather than
    // moving between cells, and the header does not mark the column of the current cell.
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    UpdateRowHeight();
}

void TCardListView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateRowHeight();
}

void TCardListView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Scrolled to the end, a table lines its last row up with the bottom edge and shows a sliver of
    // the row above it at the top; a list keeps whole rows from the top, as everywhere else.
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() != ScrollPerItem || bar->value() != bar->maximum())
        return;
    const int top = verticalHeader()->sectionPosition(verticalHeader()->logicalIndex(bar->value()));
    if (verticalHeader()->offset() != top) {
        verticalHeader()->setOffset(top);
        viewport()->update();
    }
}

void TCardListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !(hasFocus() || viewport()->hasFocus()))
        return;
    // The focus frame goes round the whole current row, from the first column to the last.
    QStyleOptionViewItem view;
    initViewItemOption(&view);
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(view);
    frame.state |= QStyle::State_KeyboardFocusChange;
    const QPalette::ColorGroup group = (view.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor
        = view.palette.color(group, selectionModel()->isSelected(current) ? QPalette::Highlight : QPalette::Window);
    const QRect row(-horizontalHeader()->offset(), rowViewportPosition(current.row()), horizontalHeader()->length(),
        rowHeight(current.row()));
    frame.rect = style()->visualRect(layoutDirection(), viewport()->rect(), row);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

QModelIndex TCardListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Home and End go to the first and last row, as in a list, not to the ends of the current row.
    if (cursorAction != MoveHome && cursorAction != MoveEnd)
        return QTableView::moveCursor(cursorAction, modifiers);
    const QModelIndex row = QTableView::moveCursor(cursorAction, modifiers | Qt::ControlModifier);
    const QModelIndex current = currentIndex();
    return row.isValid() && current.isValid() ? model()->index(row.row(), current.column()) : row;
}

void TCardListView::UpdateRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("0");
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

TCardListForm::TCardListForm(QWidget* owner) : QDialog(owner)
{
    CreateControls();

    savedCardList.Title = QStringLiteral("Save Card List");
    savedCardList.Filter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
    savedCardList.FilterIndex = 1;
    savedCardList.DefaultExt = QStringLiteral("txt");
    savedCardList.Options = ondrel::ui::ofOverwritePrompt | ondrel::ui::ofHideReadOnly;

    connect(cbCardName, &QComboBox::activated, this, [this] { CallHandler([this] { cbCardNameChange(); }); });
    connect(btnGenList, &QPushButton::clicked, this, [this] {
        CallHandler([this] { btnGenListClick(); });
        // Only now, with any error of the run shown, is control back on its way to the modal loop.
        FinishPendingClose();
    });
    connect(btnStop, &QPushButton::clicked, this, [this] { CallHandler([this] { btnStopClick(); }); });
    connect(btnQuit, &QPushButton::clicked, this, [this] { CallHandler([this] { done(1); }); });
    connect(pmCardList, &QMenu::aboutToShow, this, [this] { CallHandler([this] { pmCardListPopup(); }); });
    connect(mnCopy, &QAction::triggered, this, [this] { CallHandler([this] { mnCopyClick(); }); });
    connect(mnSave, &QAction::triggered, this, [this] { CallHandler([this] { mnSaveClick(); }); });
    connect(lvCardList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // exec() rather than popup(): a run waits while the menu is open, as it does for the dialog.
        CallHandler([this, pos] { pmCardList->exec(lvCardList->viewport()->mapToGlobal(pos)); });
    });
}

TCardListForm::~TCardListForm() = default;

void TCardListForm::CreateControls()
{
    setObjectName(QStringLiteral("CardListForm"));
    setWindowTitle(QStringLiteral("Card List Generator"));
    // A fixed dialog frame with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFixedSize(349, 302);
    setSizeGripEnabled(false);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPointSize(8);
    setFont(formFont);

    m_rows = new TCardListModel(this);

    lvCardList = new TCardListView(this);
    lvCardList->setObjectName(QStringLiteral("lvCardList"));
    lvCardList->setGeometry(0, 0, 349, 169);
    lvCardList->setModel(m_rows);
    lvCardList->setSortingEnabled(false);
    lvCardList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvCardList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvCardList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvCardList->setContextMenuPolicy(Qt::CustomContextMenu);
    lvCardList->setToolTip(QStringLiteral("Right click to display popup menu"));
    // What a screen reader announces for the list.
    lvCardList->setAccessibleName(QStringLiteral("Card list"));
    QHeaderView* header = lvCardList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->resizeSection(0, 70);
    header->resizeSection(1, 250);

    Label1 = new QLabel(QStringLiteral("&Credit cards:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(6, 178, 59, 13);

    cbCardName = new QComboBox(this);
    cbCardName->setObjectName(QStringLiteral("cbCardName"));
    cbCardName->setGeometry(6, 196, 164, 21);
    cbCardName->addItems({ QStringLiteral("American Express, Optima"), QStringLiteral("Visa"),
        QStringLiteral("MasterCard, EuroCard"), QStringLiteral("Discover, Novus") });
    Label1->setBuddy(cbCardName);

    Label7 = new QLabel(QStringLiteral("&Digit numbers:"), this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setGeometry(174, 178, 67, 13);

    cbDigit = new QComboBox(this);
    cbDigit->setObjectName(QStringLiteral("cbDigit"));
    cbDigit->setGeometry(174, 196, 84, 21);
    cbDigit->addItems({ QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("15"), QStringLiteral("16") });
    Label7->setBuddy(cbDigit);

    Label2 = new QLabel(QStringLiteral("&Number of generated cards:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(6, 224, 132, 13);

    eCardCount = new ondrel::ui::TRxSpinEdit(this);
    eCardCount->setObjectName(QStringLiteral("eCardCount"));
    eCardCount->setGeometry(6, 241, 83, 21);
    eCardCount->SetMinValue(1);
    eCardCount->SetMaxValue(65000);
    eCardCount->SetIncrement(1);
    eCardCount->SetValue(1);
    Label2->setBuddy(eCardCount);

    btnGenList = new QPushButton(QStringLiteral("&Generate"), this);
    btnGenList->setObjectName(QStringLiteral("btnGenList"));
    btnGenList->setGeometry(267, 188, 75, 25);

    btnStop = new QPushButton(QStringLiteral("&Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(267, 216, 75, 25);
    btnStop->setEnabled(false);

    btnQuit = new QPushButton(QStringLiteral("E&xit"), this);
    btnQuit->setObjectName(QStringLiteral("btnQuit"));
    btnQuit->setGeometry(267, 244, 75, 25);

    // The window has no default button: a dialog would otherwise make the first of them default
    // when shown, and Enter anywhere would start a run.
    for (QPushButton* button : { btnGenList, btnStop, btnQuit }) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    sbCardList = new QStatusBar(this);
    sbCardList->setObjectName(QStringLiteral("sbCardList"));
    sbCardList->setGeometry(0, 283, 349, 19);
    sbCardList->setSizeGripEnabled(false);
    m_panels[0] = new QLabel(QStringLiteral("Processing: 0 cards"), sbCardList);
    m_panels[0]->setObjectName(QStringLiteral("sbCardListPanel0"));
    m_panels[0]->setFixedWidth(170);
    m_panels[1] = new QLabel(QStringLiteral("Process: "), sbCardList);
    m_panels[1]->setObjectName(QStringLiteral("sbCardListPanel1"));
    sbCardList->addWidget(m_panels[0]);
    sbCardList->addWidget(m_panels[1], 1);

    pmCardList = new QMenu(this);
    pmCardList->setObjectName(QStringLiteral("pmCardList"));
    mnCopy = pmCardList->addAction(QStringLiteral("Copy card number"));
    mnCopy->setObjectName(QStringLiteral("mnCopy"));
    mnSave = pmCardList->addAction(QStringLiteral("Save card list to file..."));
    mnSave->setObjectName(QStringLiteral("mnSave"));

    // Labels size themselves to their captions from their given corner, so a face a little wider
    // than the one the layout was drawn with still shows them whole.
    for (QLabel* label : { Label1, Label7, Label2 })
        label->adjustSize();

    setTabOrder(lvCardList, cbCardName);
    setTabOrder(cbCardName, cbDigit);
    setTabOrder(cbDigit, eCardCount);
    setTabOrder(eCardCount, btnGenList);
    setTabOrder(btnGenList, btnStop);
    setTabOrder(btnStop, btnQuit);
}

void TCardListForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Centred on the screen, not on the main window.
    ondrel::ui::CenterOnScreen(this);
    CallHandler([this] { FormShow(); });
}

void TCardListForm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // No cancel button: Escape closes nothing.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // No default button: Enter acts only on the button that has the focus.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TCardListForm::FormShow()
{
    // Selecting from code does not count as the user's change, so cbCardNameChange does not run.
    cbCardName->setCurrentIndex(0);
    MainForm->CardVer.SetCard(ondrel::ccAmex);
    cbDigit->setCurrentIndex(cbDigit->count() - 1);
}

void TCardListForm::cbCardNameChange()
{
    static constexpr ondrel::TCardType kFamilies[]
        = { ondrel::ccAmex, ondrel::ccVisa, ondrel::ccMasterCard, ondrel::ccDiscover };
    const int index = cbCardName->currentIndex();
    if (index >= 0 && index < static_cast<int>(std::size(kFamilies)))
        MainForm->CardVer.SetCard(kFamilies[index]);
}

ondrel::TSearchHooks TCardListForm::SearchHooks()
{
    ondrel::TSearchHooks hooks;
    hooks.ExpiryText = [] { return ondrel::ui::ToAnsi(MainForm->eCardExpire->text()); };
    hooks.StopRequested = &StopRequested;
    hooks.Progress = [this](std::int32_t count, const std::string& candidate) {
        m_panels[0]->setText(QStringLiteral("Processing: ") + QString::number(count) + QStringLiteral(" cards"));
        m_panels[1]->setText(QStringLiteral("Process: ") + ondrel::ui::FromAnsi(candidate));
    };
    hooks.ProcessMessages = [] { ondrel::ui::TApplication::ProcessMessages(); };
    return hooks;
}

void TCardListForm::AppendRow(std::int32_t index, const std::string& number)
{
    m_rows->Append(ondrel::IntToStr(index), number);
}

void TCardListForm::btnGenListClick()
{
    // Stop is enabled before Generate is disabled so that the focus, which leaves a disabled
    // button for the next one in the tab order, lands on Stop rather than on Exit.
    btnStop->setEnabled(true);
    cbCardName->setEnabled(false);
    cbDigit->setEnabled(false);
    eCardCount->setEnabled(false);
    btnGenList->setEnabled(false);
    m_running = true;

    // However the run ends (all cards, Stop, or an error from the checker), the window is idle
    // again before anything else happens, and the error then goes on to the default error box.
    struct RunEnd
    {
        TCardListForm& form;
        ~RunEnd()
        {
            form.btnGenList->setEnabled(true);
            form.btnStop->setEnabled(false);
            form.cbCardName->setEnabled(true);
            form.cbDigit->setEnabled(true);
            form.eCardCount->setEnabled(true);
            form.StopRequested = false;
            form.m_running = false;
            // The list is complete the moment the run has ended.
            form.m_rows->ShowPending();
        }
    } runEnd { *this };

    StopRequested = false;
    m_rows->Clear();
    const std::int32_t count = eCardCount->Value();
    if (count < 1)
        return;

    ondrel::TCardListRunHooks hooks;
    hooks.Search = SearchHooks();
    hooks.DigitCount = [this] { return 13 + cbDigit->currentIndex(); };
    hooks.AppendRow = [this](std::int32_t index, const std::string& number) { AppendRow(index, number); };
    ondrel::GenerateCardList(MainForm->CardVer, count, hooks);
}

void TCardListForm::btnStopClick()
{
    StopRequested = true;
}

void TCardListForm::pmCardListPopup()
{
    // The menu acts on every row appended so far.
    m_rows->ShowPending();
    mnCopy->setEnabled(lvCardList->selectionModel()->hasSelection());
    mnSave->setEnabled(m_rows->rowCount() > 0);
}

void TCardListForm::mnCopyClick()
{
    const QModelIndexList selected = lvCardList->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const auto row = static_cast<std::size_t>(selected.front().row());
    ondrel::ui::ClipboardSetText(ondrel::ui::FromAnsi(m_rows->Rows().at(row).Number));
}

void TCardListForm::mnSaveClick()
{
    if (!savedCardList.Execute(this))
        return;
    const QString& fileName = savedCardList.FileName;
    try {
        ondrel::SaveFile(QFile::encodeName(fileName).toStdString(), ondrel::CardListFileBytes(m_rows->Rows()));
    } catch (const ondrel::ESaveError& error) {
        // The file system is given the name in the locale's encoding; the box shows it the way
        // the window shows every other text.
        if (error.Kind() != ondrel::ESaveError::CannotCreate)
            throw;
        throw ondrel::ESaveError(error.Kind(), "Cannot create file " + ondrel::ui::ToAnsi(fileName));
    }
}

QString TCardListForm::PanelText(int index) const
{
    return (index == 0 || index == 1) ? m_panels[index]->text() : QString();
}

void TCardListForm::done(int result)
{
    if (m_running) {
        m_closePending = true;
        m_pendingResult = result;
        return;
    }
    QDialog::done(result);
}

void TCardListForm::FinishPendingClose()
{
    if (!m_closePending)
        return;
    m_closePending = false;
    QDialog::done(m_pendingResult);
}
