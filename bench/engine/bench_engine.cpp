// How long one read of Valid takes and where the time goes (the clock, the expiry conversion,
// the digit check), one round of the random search, and the card list file for a full list.
#include "checker/CardListFile.h"
#include "checker/Clock.h"
#include "checker/QxOndrel.h"
#include "checker/RandomSearch.h"
#include "checker/RunTime.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace ondrel;

namespace {

const std::string kVisa = "4111111111111111";
constexpr const char* kFuture = "12/2030";

TQxOndrel MakeChecker(const std::string& number, const std::string& expiry)
{
    TQxOndrel checker;
    checker.SetCard(ccVisa);
    checker.SetCardNumber(number);
    checker.SetExpirationDate(expiry);
    return checker;
}

// The whole query a Test Validity press makes: expiry, digits, clock.
void BM_ValidRead(benchmark::State& state)
{
    TQxOndrel checker = MakeChecker(kVisa, kFuture);
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.Valid());
}
BENCHMARK(BM_ValidRead);

// The clock part: the system clock's local date and time, encoded as a day number.
void BM_Now(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Now());
}
BENCHMARK(BM_Now);

// The system clock alone, without encoding, to split Now() further.
void BM_SystemClockLocalNow(benchmark::State& state)
{
    const Clock& clock = CurrentClock();
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.LocalNow());
}
BENCHMARK(BM_SystemClockLocalNow);

// The expiry conversion: a number of fewer than 13 digits fails at once and skips the clock,
// so this read is almost all expiry conversion.
void BM_ValidRead_ExpiryOnly(benchmark::State& state)
{
    TQxOndrel checker = MakeChecker("0", kFuture);
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.Valid());
}
BENCHMARK(BM_ValidRead_ExpiryOnly);

// The expiry conversion plus the whole digit check: a number that fails only at the sum.
// The digit check is the difference to BM_ValidRead_ExpiryOnly.
void BM_ValidRead_ExpiryAndDigits(benchmark::State& state)
{
    TQxOndrel checker = MakeChecker("4111111111111112", kFuture);
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.Valid());
}
BENCHMARK(BM_ValidRead_ExpiryAndDigits);

// The run-time calls of the expiry conversion on their own.
void BM_ExpiryConversionCalls(benchmark::State& state)
{
    const std::string_view text = kFuture;
    for (auto _ : state) {
        const std::int32_t month = StrToInt(text.substr(0, 2));
        const std::int32_t year = StrToInt(text.substr(3, 4));
        benchmark::DoNotOptimize(EncodeDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month), 31)
            + EncodeTime(23, 59, 59, 0));
    }
}
BENCHMARK(BM_ExpiryConversionCalls);

// One search round: reseed, draw 16 digits, store, report, read Valid, with a message step
// that does nothing. The search is stopped from the report after a fixed number of rounds;
// a search that happens to pass earlier is simply started again.
void BM_SearchRound(benchmark::State& state)
{
    TQxOndrel checker;
    checker.SetCard(ccVisa);
    bool stop = false;
    std::int64_t rounds = 0;
    std::int64_t roundsThisBatch = 0;
    constexpr std::int64_t kRoundsPerBatch = 10000;
    TSearchHooks hooks;
    hooks.ExpiryText = [] { return std::string(kFuture); };
    hooks.StopRequested = &stop;
    hooks.Progress = [&](std::int32_t, const std::string&) {
        ++rounds;
        stop = ++roundsThisBatch >= kRoundsPerBatch;
    };
    hooks.ProcessMessages = [] {};
    for (auto _ : state) {
        stop = false;
        roundsThisBatch = 0;
        while (!stop)
            benchmark::DoNotOptimize(SearchRandomCard(checker, 16, hooks));
    }
    state.SetItemsProcessed(rounds);
    state.counters["per_round"]
        = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchRound)->Unit(benchmark::kMicrosecond);

// A valid number followed by a long tail of digits and dashes: one pass, linear in the length.
void BM_LongNumberCheck(benchmark::State& state)
{
    std::string number = kVisa;
    while (number.size() < static_cast<std::size_t>(state.range(0)))
        number += "0123456789-";
    number.resize(static_cast<std::size_t>(state.range(0)));
    TQxOndrel checker = MakeChecker(number, kFuture);
    for (auto _ : state)
        benchmark::DoNotOptimize(checker.Valid());
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LongNumberCheck)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 10 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

void BM_CardListFileBytes65000(benchmark::State& state)
{
    const std::vector<CardListRow> rows(65000, CardListRow { "65000", "4492239312946156" });
    for (auto _ : state)
        benchmark::DoNotOptimize(CardListFileBytes(rows));
    state.SetItemsProcessed(state.iterations() * 65000);
}
BENCHMARK(BM_CardListFileBytes65000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
