#include "checker/RandomSearch.h"

namespace ondrel {

TSearchResult SearchRandomCard(TQxOndrel& checker, int digitCount, const TSearchHooks& hooks)
{
    std::int32_t count = 0;
    std::string candidate;
    candidate.reserve(static_cast<std::size_t>(digitCount > 0 ? digitCount : 0));
    for (;;) {
        if (hooks.StopRequested && *hooks.StopRequested)
            return TSearchResult { soStopped, {} };
        candidate.clear();
        if (hooks.ProcessMessages)
            hooks.ProcessMessages();
        Randomize();
        for (int i = 0; i < digitCount; ++i)
            candidate += static_cast<char>('0' + Random(10));
        if (!candidate.empty() && candidate.front() == '0')
            candidate.front() = '1';
        checker.SetCardNumber(candidate);
        checker.SetExpirationDate(hooks.ExpiryText ? hooks.ExpiryText() : std::string());
        if (hooks.Progress)
            hooks.Progress(count, candidate);
        const TCardValidity answer = checker.Valid();
        if (hooks.ProcessMessages)
            hooks.ProcessMessages();
        // The count wraps round like the 32-bit integer it is, rather than overflowing.
        count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
        if (answer == cvValid)
            return TSearchResult { soValid, candidate };
        if (answer == cvExpired)
            return TSearchResult { soExpired, candidate };
    }
}

} // namespace ondrel
