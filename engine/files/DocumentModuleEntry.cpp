// The documents module's one exported symbol.
#include "files/DocumentModule.h"
#include "files/DocumentReaders.h"

// C linkage keeps the name unmangled for lookup by kDocumentModuleEntry. The table is static, so
// the pointer outlives the call; its entries follow TDocumentModule's field order.
extern "C" __attribute__((visibility("default"))) const ondrel::TDocumentModule* ondrel_document_module()
{
    static constexpr ondrel::TDocumentModule module {
        ondrel::TDocumentModule::kVersion,
        ondrel::documents::PopplerRead,
        ondrel::documents::PopplerReadFile,
        ondrel::documents::GMimeRead,
        ondrel::documents::GMimeReadFile,
    };
    return &module;
}
