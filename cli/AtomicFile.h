// Writes the card list file so that an existing file is replaced only once the new one is
// complete: a temporary file beside it is written, flushed to disk and renamed over it.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::cli {

// Raises ECliError "Cannot create file <name>" when the file cannot be created (a missing folder,
// no permission, a folder of that name) and "Stream write error" when writing, flushing or
// renaming fails; either way the temporary file is removed and an existing file is left as it was.
// A name that is a device or a pipe (/dev/stdout, a FIFO) is written directly, since it cannot be
// replaced by renaming.
void WriteFileAtomically(const std::string& name, std::string_view bytes);

// Fails the way WriteFileAtomically would when the file cannot be created, without leaving a trace,
// so that a long run does not end in an error that was known before it began.
void CheckFileCreatable(const std::string& name);

} // namespace ondrel::cli
