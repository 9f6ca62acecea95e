// What check, random and list share: the options that set up the card checker (card type, expiry,
// length of the numbers) and the checker built from them, and the wiring of a search to Ctrl-C.
#pragma once

#include "Interrupt.h"
#include "checker/QxOndrel.h"
#include "checker/RandomSearch.h"

#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace ondrel::cli {

// --card TYPE, required, in any letter case.
CLI::Option* AddCardOption(CLI::App& command, TCardType& card);
// --expiry TEXT; none: the checker's own default, the current month.
CLI::Option* AddExpiryOption(CLI::App& command, std::optional<std::string>& expiry);
// --digits N, 13 to 16.
CLI::Option* AddDigitsOption(CLI::App& command, int& digits);
// A whole number between min and max, read as plain decimal.
CLI::Option* AddDecimalOption(
    CLI::App& command, const std::string& name, int& value, int min, int max, const std::string& description);

// The checker's own default expiry unless one was given.
TQxOndrel MakeChecker(TCardType card, const std::optional<std::string>& expiry);

// Wires a search to Ctrl-C, SIGTERM and SIGHUP: the signal handler only sets a flag, and the search's
// message step, run twice per candidate, copies it into the stop flag the search reads before each
// candidate.
class TInterruptibleSearch
{
public:
    // The hooks refer to this object and to expiry, which must outlive the search.
    TSearchHooks Hooks(const std::string& expiry);

private:
    TInterruptHandler m_interrupt;
    bool m_stopRequested = false;
};

} // namespace ondrel::cli
