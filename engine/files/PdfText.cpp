/*
 * Recognises a PDF by its head and leaves the reading to the functions of DocumentModule(),
 * passing the callbacks on unchanged. Without a module, its reason becomes one error and no stream
 * begins.
 */
#include "files/PdfText.h"

#include "files/DocumentModule.h"

namespace ondrel {

bool TPdfText::IsPdf(std::string_view head)
{
    // substr stops at the end of a shorter head, so an empty one gives false.
    return head.substr(0, kDetectBytes).find("%PDF-") != std::string_view::npos;
}

void TPdfText::Read(std::string_view bytes, const TReaderBegin& begin, const TReaderData& data, const TReaderEnd& end,
    const TReaderError& error)
{
    std::string why;
    if (const TDocumentModule* const module = DocumentModule(why))
        module->PdfRead(bytes, begin, data, end, error);
    else
        error({}, "cannot read PDFs: " + why);
}

void TPdfText::ReadFile(const std::string& path, const TReaderBegin& begin, const TReaderData& data,
    const TReaderEnd& end, const TReaderError& error)
{
    std::string why;
    if (const TDocumentModule* const module = DocumentModule(why))
        module->PdfReadFile(path, begin, data, end, error);
    else
        error({}, "cannot read PDFs: " + why);
}

} // namespace ondrel
