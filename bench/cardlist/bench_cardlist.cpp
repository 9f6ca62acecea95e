// The card list window at its largest: 65000 rows appended one by one as a run appends them
// (time and resident memory), the save of those rows, and one search round with message
// processing while the window shows them. Runs headless unless a display is chosen.
#include "Application.h"
#include "SaveDialog.h"
#include "SpinEdit.h"
#include "checker/CardListFile.h"
#include "checker/RandomSearch.h"
#include "checker/RunTime.h"
#include "uCardListGen.h"
#include "uUtama.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRows = 65000;

double ResidentMiB()
{
    long size = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The numbers a run would list: 16 digits, each row its own.
std::vector<std::string> MakeNumbers()
{
    std::vector<std::string> numbers;
    numbers.reserve(kRows);
    for (int k = 1; k <= kRows; ++k) {
        std::string number = ondrel::IntToStr(4000000000000000LL + std::int64_t(k) * 7919);
        numbers.push_back(std::move(number));
    }
    return numbers;
}

// One main window and one card list window, shown, for the whole program.
struct Windows
{
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TCardListForm> form;

    Windows()
    {
        main = std::make_unique<TMainForm>(nullptr);
        MainForm = main.get();
        main->show();
        main->eCardExpire->setText(QStringLiteral("12/2099"));
        form = std::make_unique<TCardListForm>(main.get());
        CardListForm = form.get();
        form->show();
        ondrel::ui::TApplication::ProcessMessages();
    }

    // Generate with a count of 0 empties the list and lists nothing.
    void ClearList()
    {
        form->eCardCount->SetText(QStringLiteral("0"));
        form->btnGenList->click();
        ondrel::ui::TApplication::ProcessMessages();
    }

    void Fill(const std::vector<std::string>& numbers, int processEvery)
    {
        for (int k = 1; k <= kRows; ++k) {
            form->AppendRow(k, numbers[std::size_t(k - 1)]);
            if (k % processEvery == 0)
                ondrel::ui::TApplication::ProcessMessages();
        }
        ShowAll(kRows);
    }

    // Processes messages until the list shows `rows` rows: the window shows rows appended in
    // quick succession together, at most a few hundredths of a second later.
    void ShowAll(int rows)
    {
        QElapsedTimer waited;
        waited.start();
        do
            ondrel::ui::TApplication::ProcessMessages();
        while (Rows() != rows && waited.elapsed() < 1000);
    }

    int Rows() const { return form->lvCardList->model()->rowCount(); }
};

Windows* windows = nullptr;

// The rows appended one by one; messages processed after every `range(0)` rows (1: as a run does,
// which also lays the list out again after each row).
void BM_Append65000Rows(benchmark::State& state)
{
    const std::vector<std::string> numbers = MakeNumbers();
    const int processEvery = int(state.range(0));
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        windows->ClearList();
        const double before = ResidentMiB();
        state.ResumeTiming();
        windows->Fill(numbers, processEvery);
        state.PauseTiming();
        growth = ResidentMiB() - before;
        if (windows->Rows() != kRows)
            state.SkipWithError("rows missing");
        state.ResumeTiming();
    }
    state.counters["rss_growth_MiB"] = growth;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Append65000Rows)->Arg(1000)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// One row appended as a run appends it, with the messages processed after it, on a shown window
// that already lists `range(0)` rows: the cost must not grow with the list. Each iteration adds a
// row, so the list grows by the iteration count (1000) from its starting size; the time includes
// showing the last of them.
void BM_AppendRowAt(benchmark::State& state)
{
    static const std::vector<std::string> numbers = MakeNumbers();
    const int start = int(state.range(0));
    windows->ClearList();
    for (int k = 1; k <= start; ++k)
        windows->form->AppendRow(k, numbers[std::size_t(k - 1)]);
    windows->ShowAll(start);
    int k = start;
    for (auto _ : state) {
        ++k;
        windows->form->AppendRow(k, numbers[std::size_t(k - 1) % numbers.size()]);
        ondrel::ui::TApplication::ProcessMessages();
        if (k == start + int(state.max_iterations))
            windows->ShowAll(k);
    }
    if (windows->Rows() != k)
        state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRowAt)->Arg(1000)->Arg(64000)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The same, paced as a run paces its rows: each row is appended after a pause longer than the
// list's showing interval (the pause itself not timed), so every row is shown on its own.
void BM_AppendRowPacedAt(benchmark::State& state)
{
    static const std::vector<std::string> numbers = MakeNumbers();
    const int start = int(state.range(0));
    windows->ClearList();
    for (int k = 1; k <= start; ++k)
        windows->form->AppendRow(k, numbers[std::size_t(k - 1)]);
    windows->ShowAll(start);
    int k = start;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(45);
        state.ResumeTiming();
        ++k;
        windows->form->AppendRow(k, numbers[std::size_t(k - 1) % numbers.size()]);
        ondrel::ui::TApplication::ProcessMessages();
        ondrel::ui::TApplication::ProcessMessages();
    }
    if (windows->Rows() != k)
        state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRowPacedAt)->Arg(1000)->Arg(64000)->Iterations(50)->Unit(benchmark::kMicrosecond);

// Save card list to file... with 65000 rows: the dialog answered at once, the file written and
// replaced atomically.
void BM_Save65000Rows(benchmark::State& state)
{
    windows->ClearList();
    windows->Fill(MakeNumbers(), 1000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cards.txt"));
    ondrel::ui::SetSaveDialogHook([&](const ondrel::ui::SaveDialogRequest&) { return std::optional<QString>(path); });
    for (auto _ : state)
        windows->form->mnSaveClick();
    ondrel::ui::SetSaveDialogHook({});
    state.counters["file_bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_Save65000Rows)->Unit(benchmark::kMillisecond);

// One candidate of a search as a run makes it, with this window's own hooks: stop test, message
// step, draw, progress report into the status bar, the check, message step.
void BM_SearchRoundWith65000Rows(benchmark::State& state)
{
    if (windows->Rows() != kRows) {
        windows->ClearList();
        windows->Fill(MakeNumbers(), 1000);
    }
    ondrel::TQxOndrel& checker = MainForm->CardVer;
    checker.SetCard(ondrel::ccAmex);
    bool stop = false;
    ondrel::TSearchHooks hooks = windows->form->SearchHooks();
    const auto report = hooks.Progress;
    hooks.StopRequested = &stop;
    hooks.Progress = [&](std::int32_t count, const std::string& candidate) {
        report(count, candidate);
        stop = true;
    };
    for (auto _ : state) {
        stop = false;
        benchmark::DoNotOptimize(ondrel::SearchRandomCard(checker, 16, hooks));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchRoundWith65000Rows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ondrel::ui::TApplication app(argc, argv);
    app.Initialize();
    app.SetTitle(QStringLiteral("Ondrel"));
    Windows shown;
    windows = &shown;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    windows = nullptr;
    return 0;
}
