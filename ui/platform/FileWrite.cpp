#include "FileWrite.h"

#include "Ansi.h"

#include <QSaveFile>

#include <cerrno>
#include <string>

#include <unistd.h>

namespace ondrel::ui {

namespace {

bool SyncToDisk(int fd)
{
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL, EROFS for special files) has nothing pending to lose.
    return result == 0 || errno == EINVAL;
}

} // namespace

void WriteFileBytes(const QString& fileName, std::string_view bytes)
{
    // The bytes go to a temporary file beside the target, which is renamed over the target only
    // after everything is on disk. Writing in place would destroy the old contents before the
    // first byte of the new ones could fail.
    QSaveFile file(fileName);
    // Unbuffered: a buffered save file reports success even when its final flush wrote only part
    // of the bytes (a full disk, a file size limit), and would then replace the old file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError("Cannot create file " + ToAnsi(fileName));
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !SyncToDisk(file.handle())) {
        file.cancelWriting();
        throw EWriteError("Stream write error");
    }
    if (!file.commit())
        throw EWriteError("Stream write error");
}

} // namespace ondrel::ui
