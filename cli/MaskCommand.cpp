#include "MaskCommand.h"

#include "CliApp.h"
#include "CliError.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "OutputFormat.h"
#include "cards/CardMasker.h"
#include "files/SaveFile.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ondrel::cli {

CLI::App* AddMaskCommand(CLI::App& app, TMaskOptions& options)
{
    CLI::App* command = app.add_subcommand("mask", "Copy text with every card number masked");
    command->footer("Copies FILE (or standard input) to standard output with every card number that scan would "
                    "report replaced by its masked form; every other byte stays as it was. Output follows the input "
                    "line by line, so it works on an endless pipe.\nExit status: 0 when the input was copied, 1 when "
                    "the --output file cannot be written, 2 on a usage error, an input that cannot be read or a "
                    "standard output that cannot be written.");
    AddOutputOption(*command, options.Output, "File to write (default, or -: standard output)");
    AddBrandsOption(*command, options.Brands);
    command
        ->add_option_function<std::string>(
            "--keep",
            [&options](const std::string& keep) {
                options.Keep = keep == "last4" ? TMaskKeep::Last4 : TMaskKeep::First6Last4;
            },
            "Digits left showing: first6,last4 (the default) or last4")
        ->check(CLI::IsMember({ "first6,last4", "last4" }))
        ->option_text("WHICH");
    command->add_option_function<std::string>(
        "FILE", [&options](const std::string& name) { options.File = name; },
        "Text to copy (default or -: standard input)");
    return command;
}

int RunMask(const TMaskOptions& options, int inFd, int outFd, int errFd)
{
    int fd = inFd;
    int opened = -1;
    if (options.File && *options.File != "-") {
        opened = ::open(options.File->c_str(), O_RDONLY | O_CLOEXEC);
        if (opened < 0) {
            WriteAll(errFd, ErrorLine(*options.File + ": " + std::strerror(errno)));
            return kExitUsage;
        }
        fd = opened;
    }
    struct TCloser
    {
        int Fd;
        ~TCloser()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } closer { opened };

    std::unique_ptr<TSaveFile> save;
    if (options.Output)
        save = std::make_unique<TSaveFile>(*options.Output);
    const auto write = [&](std::string_view bytes) {
        if (bytes.empty())
            return;
        if (save)
            save->Write(bytes);
        else if (!WriteAll(outFd, bytes))
            ThrowWriteFailure();
    };

    TInterruptHandler interrupt;
    TCardMasker masker(options.Keep, TableFor(options.Brands));
    std::vector<char> buffer(std::size_t { 1 } << 18);
    // A larger pipe takes fewer reads, and fewer waits for the writer, for the same bytes: as
    // large as the system lets anyone make one (1 MiB by default); a refusal changes nothing.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    std::string out;
    for (;;) {
        // Whatever one read brings is written before the next read waits: a pipe hands over what is
        // there, so each complete line goes out at once.
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR && !TInterruptHandler::Requested())
                continue;
            if (TInterruptHandler::Requested())
                break;
            WriteAll(errFd,
                ErrorLine((opened >= 0 ? *options.File : std::string("standard input")) + ": " + std::strerror(errno)));
            return kExitUsage;
        }
        if (got == 0)
            break;
        out.clear();
        masker.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), out);
        write(out);
        if (TInterruptHandler::Requested())
            break;
    }
    out.clear();
    masker.Finish(out);
    write(out);
    if (save)
        save->Commit();
    return TInterruptHandler::Requested() ? TInterruptHandler::ExitStatus() : kExitOk;
}

} // namespace ondrel::cli
