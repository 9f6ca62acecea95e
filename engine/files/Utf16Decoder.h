// Decodes UTF-16 text (after its byte-order mark) to UTF-8 block by block, so that the matcher,
// which looks for ASCII digits, finds numbers in text saved as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

class TUtf16Decoder
{
public:
    explicit TUtf16Decoder(bool bigEndian) : m_bigEndian(bigEndian) { }

    // Appends the UTF-8 of in to out. A code unit or surrogate pair cut between two blocks is
    // completed by the next; a surrogate without its partner becomes U+FFFD.
    void Feed(std::string_view in, std::string& out);
    // The end of the text: a lone high surrogate or an odd last byte becomes U+FFFD.
    void Finish(std::string& out);

private:
    void Put(std::uint32_t unit, std::string& out);

    bool m_bigEndian;
    bool m_haveByte = false;
    unsigned char m_byte = 0;
    std::uint32_t m_high = 0; // a high surrogate waiting for its low one, or 0
};

} // namespace ondrel
