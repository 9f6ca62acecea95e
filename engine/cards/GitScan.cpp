/*
 * Takes the blobs of a repository one by one, splits each into streams and runs every stream
 * through a card scanner of its own. Findings pass the ignore list first, then, where an inline
 * mark may count, a filter that holds them until their line has ended, and only then reach the
 * sink. One summary is counted up along the way.
 */
#include "cards/GitScan.h"

#include "cards/InlineAllow.h"
#include "cards/WideTextScan.h"
#include "files/StopSignals.h"
#include "files/StreamSource.h"

#include <optional>

namespace ondrel {

TScanSummary RunGitScan(const TScanRunOptions& options, const TGitScanOptions& git, IGitScanSink& sink)
{
    TGitBlobs repository(git.Repository);
    if (!git.Staged && repository.Shallow())
        sink.Shallow();
    // options.Stopped, when set, replaces StopRequested() rather than adding to it.
    const auto stopped = [&options] { return options.Stopped ? options.Stopped() : StopRequested(); };

    TScanSummary summary;
    TStreamSource source;
    source.SetExpansionLimit(options.MaxExpansion);
    const auto report = [&](std::string_view name, const TCardFinding& finding) {
        ++summary.Findings;
        sink.Finding(name, finding);
    };
    const auto notRead = [&](const std::string& name, const std::string& message) {
        ++summary.NotRead;
        sink.NotRead(name, message);
    };

    const auto blob = [&](const TGitBlob& found, std::string_view bytes) {
        sink.Blob(found);
        ++summary.Files;
        summary.Bytes += bytes.size();
        const std::string name = found.Path.empty() ? found.Ref : found.Path;
        std::string stream;
        std::optional<TWideTextScan> scanner;
        std::optional<TInlineAllowFilter> allow;
        // A blob read as it stands that holds no mark anywhere has no line that holds it: the
        // filter, which looks at every line, would hand on every finding, at a tenth of the cost of
        // reading a history of short lines.
        const bool filter = options.InlineAllow && !(TStreamSource::IsPlainMemory(bytes) && !LineAllowsFinding(bytes));
        const auto collect = [&](const TCardFinding& finding) {
            // Compared by digits alone, so one ignored number matches with blanks, dashes or
            // neither; dropped here, it is neither held nor counted.
            if (options.Ignored != nullptr && options.Ignored->count(finding.Digits) != 0)
                return;
            if (allow)
                allow->Finding(finding);
            else
                report(stream, finding);
        };
        // Hands on what the filter still holds, then drops the filter, so a second call does
        // nothing and each way out of a stream may call it.
        const auto finish = [&] {
            if (allow)
                allow->Finish();
            allow.reset();
        };
        source.ReadMemory(
            name, bytes,
            [&](const std::string& streamName) {
                // Must come before stream changes: held findings belong to the old name, and
                // report reads stream only when they are handed on.
                finish();
                stream = streamName;
                // A new scanner starts offsets and lines afresh and keeps digits ending one stream
                // from joining those that begin the next.
                scanner.emplace(true, *options.Table);
                if (filter)
                    allow.emplace([&](const TCardFinding& finding) { report(stream, finding); });
            },
            [&](std::string_view block) {
                if (stopped())
                    return;
                // The scanner goes first: the filter's Feed settles the lines that end in this
                // block, so their findings must be held by then.
                scanner->Feed(block, collect);
                if (allow)
                    allow->Feed(block);
            },
            [&] {
                // A number at the very end comes out only here, and has to reach the filter before
                // finish settles the last line.
                scanner->Finish(collect);
                finish();
            },
            [&](const std::string& streamName, const std::string& message) {
                finish();
                notRead(streamName, message);
            });
        finish();
        sink.Idle();
    };
    const auto error = [&](const std::string& where, const std::string& message) { notRead(where, message); };

    const TGitSummary read = git.Staged ? repository.ReadStaged({}, blob, error, stopped)
                                        : repository.ReadHistory({ git.Range }, blob, error, stopped);
    // Asked once more, so a stop that cut the last blob short counts even if read.Stopped is not
    // set.
    summary.Stopped = read.Stopped || stopped();
    return summary;
}

} // namespace ondrel
