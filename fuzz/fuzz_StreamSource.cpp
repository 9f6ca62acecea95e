// The stream source on any bytes: no crash, no leak, every begin closed by one end, a plain input
// handed on byte for byte; and its two text decoders give the same text however their input is cut,
// each piece's text in proportion to the piece (nothing held back to grow without bound, as a long
// run of brackets in CDATA once was).
//
// Input: one byte choosing the block size, the cut sizes for the decoders and whether the XML text
// starts inside CDATA, then the bytes.
#include "files/StreamSource.h"
#include "files/Utf16Decoder.h"
#include "files/XmlText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using ondrel::TContentKind;
using ondrel::TStreamSource;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_StreamSource: %s\n", what);
    std::abort();
}

// Feeds a decoder the bytes whole, then in pieces of piece bytes taken from a copy at the very end
// of its allocation (a read past a piece's end is then a read past the allocation, or at least
// into bytes the decoder must not use).
template<typename Decoder, typename Make> void Compare(std::string_view bytes, std::size_t piece, Make make)
{
    std::string whole;
    Decoder first = make();
    first.Feed(bytes, whole);
    first.Finish(whole);

    const std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    std::string cut;
    Decoder second = make();
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        const std::size_t n = std::min(piece, bytes.size() - i);
        // The piece's own bytes, then one random byte after it the decoder must not look at.
        char* const at = copy.get() + i;
        const char saved = at[n];
        at[n] = static_cast<char>(bytes.size() * 31 + i);
        const std::size_t before = cut.size();
        second.Feed(std::string_view(at, n), cut);
        at[n] = saved;
        // A few bytes more than the piece may come out (an entity or white space held from before,
        // a separator for a tag, up to 3 bytes of UTF-8 for 2 of UTF-16), never a held-back run.
        if (cut.size() - before > 2 * n + 128)
            Fail("a piece gave more text than its bytes account for");
    }
    second.Finish(cut);
    if (whole != cut)
        Fail("the text depends on where the input was cut");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t blockSize = TStreamSource::kDetectBytes + data[0] * std::size_t { 64 };
    const std::size_t piece = data[0] % 13 + 1;
    // The bytes at the very end of their own allocation.
    const std::size_t n = size - 1;
    const std::unique_ptr<char[]> owned(new char[n]);
    std::memcpy(owned.get(), data + 1, n);
    const std::string_view bytes(owned.get(), n);

    TStreamSource source(blockSize);
    bool open = false;
    std::string plain;
    int streams = 0;
    source.ReadMemory(
        "fuzz", bytes,
        [&](const std::string&) {
            if (open)
                Fail("a begin inside a stream");
            open = true;
            ++streams;
        },
        [&](std::string_view block) {
            if (!open)
                Fail("data outside a stream");
            if (block.empty() || block.size() > blockSize * 3 + 16)
                Fail("an empty or oversized block");
            if (streams == 1)
                plain.append(block);
        },
        [&] {
            if (!open)
                Fail("an end without a begin");
            open = false;
        },
        [&](const std::string& name, const std::string& message) {
            if (open)
                Fail("an error inside a stream");
            if (name.empty() || message.empty())
                Fail("an error without a name or message");
        });
    if (open)
        Fail("a stream left open");
    const TContentKind kind = TStreamSource::DetectContent(bytes.substr(0, TStreamSource::kDetectBytes));
    if (kind == TContentKind::Plain && (streams != 1 || plain != bytes))
        Fail("a plain input was not handed on as it is");

    // Starting inside CDATA reaches its runs of brackets without the fuzzer finding "<![CDATA[".
    const bool inCData = (data[0] & 2) != 0;
    Compare<ondrel::TXmlText>(bytes, piece, [&] {
        ondrel::TXmlText text;
        if (inCData) {
            std::string ignored;
            text.Feed("<t><![CDATA[", ignored);
        }
        return text;
    });
    Compare<ondrel::TUtf16Decoder>(bytes, piece, [&] { return ondrel::TUtf16Decoder(data[0] & 1); });
    return 0;
}
