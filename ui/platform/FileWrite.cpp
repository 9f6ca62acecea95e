#include "FileWrite.h"

#include "Ansi.h"

#include <QSaveFile>

#include <string>

namespace ondrel::ui {

void WriteFileBytes(const QString& fileName, std::string_view bytes)
{
    // The bytes go to a temporary file beside the target, which is renamed over the target only
    // after everything is on disk. Writing in place would destroy the old contents before the
    // first byte of the new ones could fail.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError("Cannot create file " + ToAnsi(fileName));
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) {
        file.cancelWriting();
        throw EWriteError("Stream write error");
    }
    if (!file.commit())
        throw EWriteError("Stream write error");
}

} // namespace ondrel::ui
