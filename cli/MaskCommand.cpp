#include "MaskCommand.h"

#include "CliApp.h"
#include "CliError.h"
#include "Interrupt.h"
#include "OutputBuffer.h"
#include "OutputFormat.h"
#include "files/MaskRun.h"
#include "files/SaveFile.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace ondrel::cli {

CLI::App* AddMaskCommand(CLI::App& app, TMaskOptions& options)
{
    CLI::App* command = app.add_subcommand("mask", "Copy text with every card number masked");
    command->footer(
        "Copies FILE (or standard input) to standard output with every card number that scan would report "
        "replaced by its masked form; every other byte stays as it was. Text saved as UTF-16 with a byte-order "
        "mark is masked in UTF-16. Output follows the input line by line, so it works on an endless pipe. "
        "Compressed data (gzip, bzip2, xz, zstd), zip and tar archives and office documents are refused, since "
        "they could not be written back as they came: nothing is written. With --output the file is replaced "
        "only once the whole input has been copied; Ctrl-C, SIGTERM or SIGHUP leaves it as it was.\nExit "
        "status: 0 when the input was copied, 1 when the --output file cannot be written, 2 on a usage error, an "
        "input that cannot be read or is refused, or a standard output that cannot be written, 128 + the signal "
        "when stopped by one.");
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
    // From before the first wait: a named pipe without a writer, or a pipe that sends nothing, must
    // still give way to Ctrl-C. A stop raises EStopped, which leaves the --output file as it was.
    TInterruptHandler interrupt;
    // A file that cannot be created is reported before any input is waited for; it is made only
    // once the input is known to be one mask can write back.
    if (options.Output)
        CheckCanCreate(*options.Output);
    int fd = inFd;
    int opened = -1;
    if (options.File && *options.File != "-") {
        while ((opened = ::open(options.File->c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR)
            ThrowIfStopped();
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

    TMaskRun run(
        fd, opened >= 0 ? *options.File : std::string("standard input"), options.Keep, TableFor(options.Brands));
    run.Start();
    std::optional<TSaveFile> save;
    if (options.Output)
        save.emplace(*options.Output);
    run.Run([&](std::string_view bytes) {
        if (save)
            save->Write(bytes);
        else if (!WriteAll(outFd, bytes))
            ThrowWriteFailure();
    });
    if (save)
        save->Commit();
    return kExitOk;
}

} // namespace ondrel::cli
