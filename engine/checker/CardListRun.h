// One generation run of the card list: for each card index k from 1 to N, one random search;
// a card that ended valid becomes a row, and every card that ended valid or expired is followed
// by a pause. Shared by the card list window and the command-line tool.
#pragma once

#include "checker/RandomSearch.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ondrel {

struct TCardListRunHooks
{
    TSearchHooks Search; // expiry text, stop flag, progress report and message step of every search
    std::function<int()> DigitCount; // taken again for every card
    std::function<void(std::int32_t index, const std::string& number)> AppendRow;
    std::function<void(unsigned milliseconds)> Sleep; // empty: the thread sleeps
};

constexpr unsigned kCardListPauseMs = 100;

// Runs cards 1..count (nothing when count < 1). Returns true when it went through all the cards,
// false when a search was stopped. An error raised by the checker passes out unchanged; nothing is
// added for that card and there is no pause.
bool GenerateCardList(TQxOndrel& checker, std::int32_t count, const TCardListRunHooks& hooks);

} // namespace ondrel
