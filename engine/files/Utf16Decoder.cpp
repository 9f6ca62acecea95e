#include "files/Utf16Decoder.h"

namespace ondrel {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

void AppendUtf8(std::uint32_t c, std::string& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

void TUtf16Decoder::Put(std::uint32_t unit, std::string& out)
{
    if (m_high != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00), out);
            m_high = 0;
            return;
        }
        AppendUtf8(kReplacement, out);
        m_high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
        m_high = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
        AppendUtf8(kReplacement, out);
    else
        AppendUtf8(unit, out);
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
        AppendUtf8(kReplacement, out);
    m_high = 0;
    m_haveByte = false;
}

} // namespace ondrel
