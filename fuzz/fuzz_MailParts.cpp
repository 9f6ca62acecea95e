// The mail reader on any bytes: no crash, no leak, every part's stream closed, blocks within
// their size, errors outside streams; the detection looks at no byte past the head it is given;
// and the file reader, which finds the messages of an mbox read by read, gives what the bytes in
// memory give (and, with a small limit on a message, still keeps every rule).
#include "FuzzReader.h"
#include "FuzzText.h"
#include "files/MailParts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using TStreams = std::vector<std::pair<std::string, std::string>>;

// Reads with read(), checking every call, and returns the streams and errors seen.
template<typename Read> std::pair<TStreams, TStreams> Record(const Read& read)
{
    ondrel::fuzz::TReaderCheck check("fuzz_MailParts", ondrel::TMailParts::kBlockSize);
    TStreams streams;
    TStreams errors;
    const ondrel::TReaderBegin begin = check.Begin();
    const ondrel::TReaderData data = check.Data();
    const ondrel::TReaderError error = check.Error();
    read(
        [&](const std::string& name) {
            begin(name);
            streams.emplace_back(name, std::string());
        },
        [&](std::string_view block) {
            data(block);
            streams.back().second.append(block);
        },
        check.End(),
        [&](const std::string& name, const std::string& message) {
            error(name, message);
            errors.emplace_back(name, message);
        });
    check.Finish();
    return { streams, errors };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes at the very end of their own allocation.
    const std::unique_ptr<char[]> owned(new char[size]);
    std::memcpy(owned.get(), data, size);
    const std::string_view bytes(owned.get(), size);
    (void)ondrel::TMailParts::IsMail(bytes);

    const auto fromMemory = Record([&](const auto& begin, const auto& block, const auto& end, const auto& error) {
        ondrel::TMailParts::Read(bytes, begin, block, end, error);
    });

    // The same bytes as a file.
    static const int fd = ::memfd_create("fuzz_MailParts", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const auto fromFile = Record([&](const auto& begin, const auto& block, const auto& end, const auto& error) {
        ondrel::TMailParts::ReadFile(path, begin, block, end, error);
    });
    if (fromFile != fromMemory) {
        std::fprintf(stderr, "memory: %zu streams, %zu errors; file: %zu streams, %zu errors\n",
            fromMemory.first.size(), fromMemory.second.size(), fromFile.first.size(), fromFile.second.size());
        ondrel::fuzz::PrintEscaped(bytes);
        std::fprintf(stderr, "\nfuzz_MailParts: the file and its bytes in memory read differently\n");
        std::abort();
    }
    const std::size_t limit = size > 0 ? data[0] * std::size_t { 4 } + 1 : 1;
    (void)Record([&](const auto& begin, const auto& block, const auto& end, const auto& error) {
        ondrel::TMailParts::ReadFile(path, begin, block, end, error, limit);
    });
    return 0;
}
