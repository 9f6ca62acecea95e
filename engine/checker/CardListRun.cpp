#include "checker/CardListRun.h"

#include <chrono>
#include <thread>

namespace ondrel {

bool GenerateCardList(TQxOndrel& checker, std::int32_t count, const TCardListRunHooks& hooks)
{
    for (std::int64_t k = 1; k <= count; ++k) {
        const int digits = hooks.DigitCount ? hooks.DigitCount() : 16;
        const TSearchResult result = SearchRandomCard(checker, digits, hooks.Search);
        if (result.Outcome == soStopped)
            return false;
        if (result.Outcome == soValid && hooks.AppendRow)
            hooks.AppendRow(static_cast<std::int32_t>(k), result.Candidate);
        // The pause runs without processing messages: input made now is handled at the next candidate.
        if (hooks.Sleep)
            hooks.Sleep(kCardListPauseMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kCardListPauseMs));
    }
    return true;
}

} // namespace ondrel
