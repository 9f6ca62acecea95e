#include "ProgressLine.h"

#include "OutputBuffer.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Whether two descriptors lead to the same file or device, such as one terminal.
bool SameFile(int a, int b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0)
        return false;
    if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev)
        return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

// Answers written to the same terminal would be glued to the bar, so the bar is shown only when
// the answers go elsewhere.
TProgressLine::TProgressLine() : m_enabled(::isatty(STDERR_FILENO) == 1 && !SameFile(STDOUT_FILENO, STDERR_FILENO)) { }

TProgressLine::~TProgressLine()
{
    Clear();
}

bool TProgressLine::Due()
{
    if (!m_enabled)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (m_shown && now - m_lastDrawn < kRedrawInterval)
        return false;
    m_lastDrawn = now;
    return true;
}

void TProgressLine::Show(std::string_view text)
{
    if (!m_enabled)
        return;
    std::string line = "\r";
    line += text;
    line += "\x1b[K"; // erase what a longer earlier line left to the right
    WriteAll(STDERR_FILENO, line);
    m_shown = true;
}

void TProgressLine::Clear()
{
    if (!m_enabled || !m_shown)
        return;
    WriteAll(STDERR_FILENO, "\r\x1b[K");
    m_shown = false;
}

std::string ProgressBar(long long done, long long total, int width)
{
    const long long filled = total > 0 ? done * width / total : 0;
    std::string bar = "[";
    for (int i = 0; i < width; ++i)
        bar += i < filled ? '#' : ' ';
    bar += ']';
    return bar;
}

std::string FormatDuration(std::chrono::seconds duration)
{
    const long long total = duration.count() > 0 ? duration.count() : 0;
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    return text;
}

} // namespace ondrel::cli
