// The callbacks through which the document readers (PDF pages, mail parts, database cells) hand on
// the named streams they find, the same as the stream source's, so that it can pass its own on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ondrel {

// Names are relative to the input read ("page 3", "message 2!invoice.pdf"); the caller puts the
// input's own name and a "!" before them. An error's name is empty when it concerns the input as a
// whole. Names come from the data as they are (an attachment's file name, a table's name, in any
// bytes): whoever prints them escapes them.
using TReaderBegin = std::function<void(const std::string& name)>;
using TReaderData = std::function<void(std::string_view block)>;
using TReaderEnd = std::function<void()>;
using TReaderError = std::function<void(const std::string& name, const std::string& message)>;

} // namespace ondrel
