// mask's engine: copies a stream with every card number replaced by its masked form and every other
// byte as it came, holding back only the bytes a card and its neighbours may still need (a few dozen,
// however long a run of digits goes on).
#pragma once

#include "cards/CardScanner.h"

#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

class TCardMasker
{
public:
    explicit TCardMasker(TMaskKeep keep = TMaskKeep::First6Last4, const TBrandTable& table = TBrandTable::Builtin());

    // Appends to out every byte of the stream that can no longer be part of a number still being
    // read, numbers masked. A block that ends in a line end leaves nothing held back.
    void Feed(std::string_view block, std::string& out);
    // The stream has ended: appends what was held back.
    void Finish(std::string& out);

    // The bytes fed but not yet written out.
    std::size_t HeldBytes() const { return m_held.size(); }

private:
    void Emit(std::uint64_t upTo, std::string_view block, std::string& out);
    void CopyBytes(std::uint64_t from, std::uint64_t to, std::string_view block, std::string& out) const;

    TMaskKeep m_keep;
    TCardScanner m_scanner;
    std::vector<TCardFinding> m_findings;
    std::string m_held; // the stream's bytes from m_heldStart up to the current block
    std::uint64_t m_heldStart = 0;
    std::uint64_t m_blockStart = 0;
    std::uint64_t m_written = 0;
};

} // namespace ondrel
