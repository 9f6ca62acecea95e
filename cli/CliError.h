// Failures of the command-line tool that are not the checker's own: files that cannot be
// created or written, unreadable input. Each carries the message and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace ondrel::cli {

class ECliError : public std::runtime_error
{
public:
    ECliError(const std::string& message, int exitStatus) : std::runtime_error(message), m_exitStatus(exitStatus) { }

    int ExitStatus() const { return m_exitStatus; }

private:
    int m_exitStatus;
};

// Exit statuses scripts rely on.
constexpr int kExitOk = 0;
constexpr int kExitNotValid = 1; // an answer other than valid, or a file that could not be written
constexpr int kExitUsage = 2; // a usage error or the expiry text's conversion error
// A stopping signal gives 128 + its number, as shells report it: TInterruptHandler::ExitStatus().

} // namespace ondrel::cli
