/*
 * Turns option texts into values and builds the checker and the search hooks from them. The Add
 * functions bind the caller's variables by reference and the parser writes to them later, so those
 * must outlive parsing. MakeChecker and Hooks then work on the finished values.
 */
#include "CheckerOptions.h"

#include "DecimalText.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrel::cli {

namespace {

// These spellings are both what --card accepts and what its help lists, in this order; a new entry
// also needs the array size raised.
constexpr std::array<std::pair<std::string_view, TCardType>, 7> kCardTypes = { {
    { "amex", ccAmex },
    { "optima", ccOptima },
    { "visa", ccVisa },
    { "mastercard", ccMasterCard },
    { "eurocard", ccEuroCard },
    { "discover", ccDiscover },
    { "novous", ccNovous },
} };

// Counts and lengths are read as plain decimal: the parser's own integer reading takes "010" for
// eight and accepts "0x10". What reaches that reading afterwards is the value's plain digits.
CLI::Validator PlainDecimalInRange(std::uint64_t min, std::uint64_t max)
{
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            std::uint64_t value = 0;
            // A returned text refuses the argument with that message; an empty one accepts it.
            if (std::optional<std::string> problem = ReadDecimalInRange(text, min, max, value))
                return *problem;
            // Rewrites the argument in place, so a value read as ten goes on as "10" however it
            // was typed.
            text = std::to_string(value);
            return std::string();
        },
        std::string());
}

} // namespace

CLI::Option* AddCardOption(CLI::App& command, TCardType& card)
{
    std::vector<std::string> names;
    std::string list;
    for (std::size_t i = 0; i < kCardTypes.size(); ++i) {
        names.emplace_back(kCardTypes[i].first);
        if (i > 0)
            list += i + 1 == kCardTypes.size() ? " or " : ", ";
        list += kCardTypes[i].first;
    }
    // The transform hands on the table's own spelling of the name, whatever case was typed.
    return command
        .add_option_function<std::string>(
            "--card",
            [&card](const std::string& name) {
                // An exact comparison is enough: IsMember has already refused unknown names, which
                // would leave card unchanged here.
                for (const auto& [typeName, type] : kCardTypes) {
                    if (typeName == name)
                        card = type;
                }
            },
            "Card type: " + list + ", in any letter case")
        ->required()
        ->transform(CLI::IsMember(names, CLI::ignore_case))
        ->option_text("TYPE");
}

CLI::Option* AddExpiryOption(CLI::App& command, std::optional<std::string>& expiry)
{
    // The text is stored without a date check; an absent option leaves expiry without a value,
    // which MakeChecker tests.
    return command
        .add_option_function<std::string>(
            "--expiry", [&expiry](const std::string& text) { expiry = text; },
            "Expiry month as mm/yyyy (default: the current month)")
        ->option_text("TEXT");
}

CLI::Option* AddDigitsOption(CLI::App& command, int& digits)
{
    return AddDecimalOption(command, "--digits", digits, 13, 16, "Length of the numbers, 13 to 16 (default 16)")
        ->option_text("N");
}

CLI::Option* AddDecimalOption(
    CLI::App& command, const std::string& name, int& value, int min, int max, const std::string& description)
{
    // The casts would turn a negative bound into a huge one, so min and max must be zero or more.
    return command.add_option(name, value, description)
        ->transform(PlainDecimalInRange(static_cast<std::uint64_t>(min), static_cast<std::uint64_t>(max)));
}

TQxOndrel MakeChecker(TCardType card, const std::optional<std::string>& expiry)
{
    TQxOndrel checker;
    checker.SetCard(card);
    // An empty text still counts as given and is passed on.
    if (expiry)
        checker.SetExpirationDate(*expiry);
    return checker;
}

TSearchHooks TInterruptibleSearch::Hooks(const std::string& expiry)
{
    TSearchHooks hooks;
    hooks.ExpiryText = [&expiry] { return expiry; };
    hooks.StopRequested = &m_stopRequested;
    hooks.ProcessMessages = [this] {
        // Nothing here lowers the flag again, so one request also stops later searches that use
        // this object.
        if (TInterruptHandler::Requested())
            m_stopRequested = true;
    };
    return hooks;
}

} // namespace ondrel::cli
