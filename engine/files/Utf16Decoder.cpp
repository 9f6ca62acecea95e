/*
 * Turns bytes into 16-bit units, units into code points, and code points into UTF-8. Feed pairs
 * the bytes and Put pairs the surrogates; m_byte and m_high carry an unfinished half into the next
 * call. Finish must come after the last block, and leaves the decoder ready for another text of
 * the same byte order.
 */
#include "files/Utf16Decoder.h"

#include "text/Utf8.h"

namespace ondrel {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

} // namespace

void TUtf16Decoder::Put(std::uint32_t unit, std::string& out)
{
    if (m_high != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendCodePoint(out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
            m_high = 0;
            return;
        }
        // Only the waiting surrogate is lost; unit itself is still judged below, as it may start a
        // new pair.
        AppendCodePoint(out, kReplacement);
        m_high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
        m_high = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
        AppendCodePoint(out, kReplacement);
    else
        AppendCodePoint(out, unit);
}

void TUtf16Decoder::Feed(std::string_view in, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* const last = p + in.size();
    const auto unitOf = [this](unsigned first, unsigned second) -> std::uint32_t {
        return m_bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    if (m_haveByte && p != last) {
        m_haveByte = false;
        Put(unitOf(m_byte, *p++), out);
    }
    out.reserve(out.size() + in.size() / 2 * 3 + 4);
    while (last - p >= 2) {
        const std::uint32_t unit = unitOf(p[0], p[1]);
        p += 2;
        // Most text is ASCII: no surrogate state to look at.
        if (unit < 0x80 && m_high == 0)
            out.push_back(static_cast<char>(unit));
        else
            Put(unit, out);
    }
    if (p != last) {
        m_haveByte = true;
        m_byte = *p;
    }
}

void TUtf16Decoder::Finish(std::string& out)
{
    if (m_high != 0 || m_haveByte)
        AppendCodePoint(out, kReplacement);
    m_high = 0;
    m_haveByte = false;
}

} // namespace ondrel
