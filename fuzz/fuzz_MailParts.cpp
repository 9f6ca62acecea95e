// The mail reader on any bytes: no crash, no leak, every part's stream closed, blocks within
// their size, errors outside streams; and the detection looks at no byte past the head it is given.
#include "FuzzReader.h"
#include "files/MailParts.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<char[]> owned(new char[size]);
    std::memcpy(owned.get(), data, size);
    const std::string_view bytes(owned.get(), size);

    (void)ondrel::TMailParts::IsMail(bytes);
    ondrel::fuzz::TReaderCheck check("fuzz_MailParts", ondrel::TMailParts::kBlockSize);
    ondrel::TMailParts::Read(bytes, check.Begin(), check.Data(), check.End(), check.Error());
    check.Finish();
    return 0;
}
