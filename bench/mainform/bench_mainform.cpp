// One round of the random search as Start Random runs it: draw, report into the window, check,
// and the two passes over pending messages, on a shown and idle main window. Target: under 20 us,
// so that a search is paced by the clock's millisecond (the reseed), not by the window.
#include "Application.h"
#include "checker/RandomSearch.h"
#include "uUtama.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>

#include <cstdlib>
#include <memory>

namespace {

TMainForm* form = nullptr;

// Ends each search after its first candidate by raising a stop flag of its own from the report.
void runRounds(benchmark::State& state, bool withMessages)
{
    bool stop = false;
    ondrel::TSearchHooks hooks = form->SearchHooks();
    const auto report = hooks.Progress;
    hooks.StopRequested = &stop;
    hooks.Progress = [&stop, report](std::int32_t count, const std::string& candidate) {
        report(count, candidate);
        stop = true;
    };
    if (!withMessages)
        hooks.ProcessMessages = nullptr;
    for (auto _ : state) {
        stop = false;
        benchmark::DoNotOptimize(ondrel::SearchRandomCard(form->CardVer, 16, hooks));
    }
}

void BM_SearchRound(benchmark::State& state)
{
    runRounds(state, true);
}
BENCHMARK(BM_SearchRound);

// The same round without the message passes: what the window's share of a round is.
void BM_SearchRoundWithoutMessages(benchmark::State& state)
{
    runRounds(state, false);
}
BENCHMARK(BM_SearchRoundWithoutMessages);

void BM_ProcessMessagesIdle(benchmark::State& state)
{
    for (auto _ : state)
        ondrel::ui::TApplication::ProcessMessages();
}
BENCHMARK(BM_ProcessMessagesIdle);

} // namespace

int main(int argc, char** argv)
{
    // Headless unless the caller chose a platform, so figures compare between machines.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ondrel::ui::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Ondrel"));
    application.CreateForm(MainForm);
    const std::unique_ptr<TMainForm> mainForm(MainForm);
    form = MainForm;
    form->show();
    form->eCardExpire->setText(QStringLiteral("12/2099"));
    for (int i = 0; i < 50; ++i)
        ondrel::ui::TApplication::ProcessMessages(); // let the first show and paint settle

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MainForm = nullptr;
    return 0;
}
