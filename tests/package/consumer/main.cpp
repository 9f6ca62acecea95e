// Checks a few numbers through the installed engine's headers and library.
#include <ondrel/checker/CardListFile.h>
#include <ondrel/checker/QxOndrel.h>

#include <cstdio>

// Runs each table row through one shared checker, then makes one card-list call, counting
// mismatches instead of stopping, so a single run reports them all.
int main()
{
    struct Case
    {
        ondrel::TCardType card;
        const char* number;
        ondrel::TCardValidity want;
    };
    // The first number's Luhn sum is 30, the second's 31, so one digit turns the verdict; the last
    // passes Luhn but starts with 4, which is no MasterCard prefix.
    const Case cases[] = {
        { ondrel::ccVisa, "4111 1111 1111 1111", ondrel::cvValid },
        { ondrel::ccVisa, "4111 1111 1111 1112", ondrel::cvInvalid },
        { ondrel::ccAmex, "378282246310005", ondrel::cvValid },
        { ondrel::ccMasterCard, "4111111111111111", ondrel::cvInvalid },
    };
    int failures = 0;
    ondrel::TQxOndrel checker;
    // Set once for all rows, and far enough ahead that the passing years don't change the expected
    // results.
    checker.SetExpirationDate("12/2999");
    for (const Case& c : cases) {
        checker.SetCard(c.card);
        checker.SetCardNumber(c.number);
        const ondrel::TCardValidity got = checker.Valid();
        if (got != c.want) {
            std::printf("%s: %d, expected %d\n", c.number, int(got), int(c.want));
            ++failures;
        }
    }
    // A second unit, and with it a second object file of the library.
    if (ondrel::CardListFileBytes({ { "1", "4111111111111111" } }).size() != 102) {
        std::printf("the card list file of one row is not 102 bytes\n");
        ++failures;
    }
    if (failures == 0)
        std::printf("the installed engine answers as the program does\n");
    return failures == 0 ? 0 : 1;
}
