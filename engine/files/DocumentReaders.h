// Inside the documents module: the readers behind TPdfText and TMailParts, named apart from them
// so that the module's symbols and the program's forwarders never meet.
#pragma once

#include "files/ReaderCallbacks.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel::documents {

void PopplerRead(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error);
void PopplerReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error);
void GMimeRead(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error);
void GMimeReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error, std::size_t maxMessageBytes);

} // namespace ondrel::documents
