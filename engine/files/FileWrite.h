// Writing a block of bytes to a file descriptor in full: the one loop the save module and the
// command-line tool's output share.
#pragma once

#include <string_view>

namespace ondrel {

// Writes all of `bytes` to `fd`. Short writes go on from where they stopped; a descriptor that is
// non-blocking (a pipe or terminal shared with a parent that set O_NONBLOCK) is waited for with
// poll rather than given up on; a signal's interruption is tried again. False with errno set when
// the write failed: a write that makes no progress gives ENOSPC, a reader that left EPIPE, and a
// write cut short by a stop signal that arrived during it (StopSignalCount) EINTR.
bool WriteAll(int fd, std::string_view bytes);

} // namespace ondrel
