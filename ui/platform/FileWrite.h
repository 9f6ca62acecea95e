// Writing a whole file in one piece, as the card list is saved, and the file errors it raises.
// The file is replaced only once the new contents are complete: a failure leaves the old one as it was.
#pragma once

#include <QString>

#include <stdexcept>
#include <string_view>

namespace ondrel::ui {

// The file (or its stand-in until complete) could not be created. what(): "Cannot create file <name>".
class EFCreateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writing or completing the file failed. what(): "Stream write error".
class EWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Replaces (or creates) the file `fileName` with exactly `bytes`.
void WriteFileBytes(const QString& fileName, std::string_view bytes);

} // namespace ondrel::ui
