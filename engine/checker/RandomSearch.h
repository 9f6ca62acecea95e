// The random search behind both generators: draws candidates of a given length, reseeding
// from the clock before each one, until the checker accepts one or the caller asks to stop.
#pragma once

#include "checker/QxOndrel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ondrel {

enum TSearchOutcome : std::uint8_t { soValid, soExpired, soStopped };

struct TSearchResult
{
    TSearchOutcome Outcome = soStopped;
    std::string Candidate; // the candidate that ended the search; empty for soStopped
};

// What the calling window supplies. The stop flag is only read, before each candidate;
// the caller's handlers set it from inside ProcessMessages.
struct TSearchHooks
{
    std::function<std::string()> ExpiryText; // read afresh for every candidate
    const bool* StopRequested = nullptr;
    std::function<void(std::int32_t count, const std::string& candidate)> Progress;
    std::function<void()> ProcessMessages;
};

// An error raised by checker.Valid() passes out unchanged, after that candidate's report.
TSearchResult SearchRandomCard(TQxOndrel& checker, int digitCount, const TSearchHooks& hooks);

} // namespace ondrel
