// Saving a file so that nothing is lost: the card list window and the command-line tool both write
// through this one module. A regular file is replaced only once the new contents are complete and on
// disk, keeping its owner, mode (less set-user-ID and set-group-ID), ACL and extended attributes; a
// device, a pipe, or a name that stands for an open descriptor (/dev/stdout, /dev/fd/N,
// /proc/<pid>/fd/N) is written in place, since it cannot be replaced.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondrel {

// A file that could not be created, or a write that failed. what() is the exact text shown:
// "Cannot create file <name>" or "Stream write error".
class ESaveError : public std::runtime_error
{
public:
    enum TKind { CannotCreate, WriteError };

    ESaveError(TKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) { }

    TKind Kind() const { return m_kind; }

private:
    TKind m_kind;
};

// Raises ESaveError "Cannot create file <name>" when `fileName` could not be saved (an empty name, a
// missing or read-only folder, a folder of that name, a link loop, a link the kernel would not
// follow in a sticky folder, a file in a sticky folder that is neither the user's nor the folder
// owner's, an append-only or immutable folder or file). Never opens a pipe or device target, so that
// a reader on a named pipe never sees an early end of file: it looks with stat and access. Where the
// target would be replaced, its folder is also tried with a temporary file that leaves no trace.
void CheckCanCreate(const std::string& fileName);

// A file being written. For a regular file (new, existing, or reached through a symbolic link) the
// bytes go to a temporary file under a short name in the same folder; Commit puts it in place. A
// character device or a FIFO is opened and written directly; the process's own descriptor named by
// /dev/stdout or /dev/fd/N is written through, so that a file a shell opened with >> is appended to.
// Where the temporary file has to have a name, the signals that would end the program are held
// back (TSignalHold) for the file's whole life. A wait for a named pipe's reader, or for a pipe
// nobody reads, ends with EStopped once a stop is requested (TStopRequest).
class TSaveFile
{
public:
    // Raises "Cannot create file <fileName>".
    explicit TSaveFile(const std::string& fileName);
    // Without Commit, the temporary file is removed and the old file stays as it was.
    ~TSaveFile();
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;

    // Raises "Stream write error"; every byte is written or the save fails. Small writes are
    // collected and go out in blocks, so a failure may show only at a later Write or at Commit.
    void Write(std::string_view bytes);

    // Syncs, gives the final mode, renames over the target and syncs the folder. Raises
    // "Stream write error". The signals that would end the program are held back until it has
    // finished (TSignalHold).
    void Commit();

private:
    friend void SaveFile(const std::string& fileName, std::string_view bytes);
    // holdSignals: the signals that would end the program are held back from before the temporary
    // file is made.
    TSaveFile(const std::string& fileName, bool holdSignals);

    struct TState;
    std::unique_ptr<TState> m_state;
};

// Writes the whole of `bytes` as `fileName` in one go. Signals that would end the program and arrive
// meanwhile (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and the like) are held back, for the whole
// process, until the file is either the old one intact or the complete new one, and no temporary
// file remains.
void SaveFile(const std::string& fileName, std::string_view bytes);

} // namespace ondrel
