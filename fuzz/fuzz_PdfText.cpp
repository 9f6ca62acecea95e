// The PDF reader on any bytes: no crash, no leak, every page's stream closed, blocks within their
// size, errors outside streams; and the detection looks at no byte past the head it is given.
#include "FuzzReader.h"
#include "files/PdfText.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes at the very end of their own allocation.
    const std::unique_ptr<char[]> owned(new char[size]);
    std::memcpy(owned.get(), data, size);
    const std::string_view bytes(owned.get(), size);

    (void)ondrel::TPdfText::IsPdf(bytes);
    ondrel::fuzz::TReaderCheck check("fuzz_PdfText", ondrel::TPdfText::kBlockSize);
    ondrel::TPdfText::Read(bytes, check.Begin(), check.Data(), check.End(), check.Error());
    check.Finish();
    return 0;
}
