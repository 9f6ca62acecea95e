// What the documents module (ondrel-documents.so: PDF pages with poppler, mail parts with GMime)
// hands to TPdfText and TMailParts, which load it on their first document, so that a program that
// reads no document never maps poppler and GMime with all they bring.
#pragma once

#include "files/ReaderCallbacks.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

// Both sides are built together by the same compiler on the same C++ library, so the table takes
// the callers' own types. Version is checked before anything else is used.
struct TDocumentModule
{
    static constexpr int kVersion = 1;
    int Version;
    void (*PdfRead)(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
        const TReaderError& error);
    void (*PdfReadFile)(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
        const TReaderEnd& end, const TReaderError& error);
    void (*MailRead)(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
        const TReaderError& error);
    void (*MailReadFile)(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
        const TReaderEnd& end, const TReaderError& error, std::size_t maxMessageBytes);
};

// The file and its one exported function, which returns the table (valid for the rest of the run).
inline constexpr const char* kDocumentModuleFile = "ondrel-documents.so";
inline constexpr const char* kDocumentModuleEntry = "ondrel_document_module";
using TDocumentModuleEntry = const TDocumentModule* (*)();

// The table, loaded on the first call (once, whichever thread comes first), or nullptr, with why
// in error.
const TDocumentModule* DocumentModule(std::string& error);

} // namespace ondrel
