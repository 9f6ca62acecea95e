// The text of a PDF's pages, read with poppler, so that scan reads compressed page contents and
// font encodings as a viewer shows them.
#pragma once

#include "files/ReaderCallbacks.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

class TPdfText
{
public:
    // Blocks handed to data() are at most this long.
    static constexpr std::size_t kBlockSize = std::size_t { 256 } << 10;
    // How far into a file its "%PDF-" may be (readers accept some bytes before it).
    static constexpr std::size_t kDetectBytes = 1024;

    // Whether a stream starting with head (its first kDetectBytes, or all of a shorter one) is a PDF.
    static bool IsPdf(std::string_view head);

    // Reads the PDF in bytes and calls, for each page in order, begin("page N") (N from 1),
    // data(block) any number of times with the page's text in UTF-8, end(). The text keeps the
    // page's lines as they are laid out, so the words of one line stay on one line with spaces
    // between them. A PDF that needs a password to be opened gives error("", "encrypted: needs a
    // password"); one poppler cannot open gives error("", "damaged: ...") and no stream; a page
    // that cannot be read gives error("page N", ...) after its end(), and the next page is read.
    // A PDF protected by an owner password alone is read.
    // Memory: bytes are read where they are (poppler does not copy them), plus poppler's working
    // memory for one page and that page's text, which is proportional to the page's content; no
    // more than one page is held at a time. Bytes beyond 2 GiB are refused (poppler counts in int).
    // An exception thrown by a callback propagates (everything is released), so a callback can
    // stop the reading. Safe to call from several threads at once, each on its own bytes.
    static void Read(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
        const TReaderError& error);
    // The same for the file at path, which poppler reads as it needs it rather than whole, so
    // that memory does not grow with the file. A file that cannot be opened gives error("", the
    // system's message).
    static void ReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
        const TReaderEnd& end, const TReaderError& error);
};

} // namespace ondrel
