// The card list text file: a fixed three-line heading, then one "p number" line per row,
// every line ended by CR LF, 8-bit text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

struct CardListRow
{
    std::string Caption; // the card index shown in the list's "No" column; not written
    std::string Number;
};

// The maker's notice on line 2: 18 bytes, the copyright sign as the single byte 0xA9.
extern const std::string_view kCardListNotice;

// The exact bytes of the file for these rows in list order; lines are numbered by position from 1.
std::string CardListFileBytes(const std::vector<CardListRow>& rows);

} // namespace ondrel
