// The poppler side of TPdfText, in the documents module.
#include "files/DocumentReaders.h"
#include "files/PdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace ondrel::documents {

namespace {

// poppler writes what it finds wrong in a damaged file to standard error, where it would mix with
// scan's own lines; the damage that matters comes back as a failure to open or read.
void Quiet(const std::string&, void*) { }

void SilencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(Quiet, nullptr); });
}

void ReadPages(const poppler::document* document, const TReaderBegin& begin, const TReaderData& data,
    const TReaderEnd& end, const TReaderError& error)
{
    if (!document) {
        error({}, "damaged: poppler cannot open it");
        return;
    }
    // poppler opens a file that needs a user password, but locked: nothing of it can be read.
    if (document->is_locked()) {
        error({}, "encrypted: needs a password");
        return;
    }
    const int pages = document->pages();
    for (int index = 0; index < pages; ++index) {
        const std::string name = "page " + std::to_string(index + 1);
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) {
            begin(name);
            end();
            error(name, "damaged: the page cannot be read");
            continue;
        }
        // The physical layout puts the words of one printed line on one line, in reading order.
        const std::vector<char> text = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
        begin(name);
        for (std::size_t at = 0; at < text.size(); at += TPdfText::kBlockSize)
            data(std::string_view(text.data() + at, std::min(TPdfText::kBlockSize, text.size() - at)));
        end();
    }
}

} // namespace

void PopplerRead(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error)
{
    SilencePoppler();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error({}, "too large: a PDF over 2 GiB is not read");
        return;
    }
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    ReadPages(document.get(), begin, data, end, error);
}

void PopplerReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error)
{
    SilencePoppler();
    // poppler says only that it could not open a file; the system says why.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error({}, std::strerror(errno));
        return;
    }
    ::close(fd);
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    ReadPages(document.get(), begin, data, end, error);
}

} // namespace ondrel::documents
