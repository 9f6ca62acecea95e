/*
 * Draws a single status line on standard error and redraws it in place, and formats the bar and
 * duration texts. When standard error is no terminal, Due answers false and Show and Clear do
 * nothing. Show should follow a true answer from Due, since Due itself records the time that
 * limits redrawing to ten a second.
 */
#include "ProgressLine.h"

#include "OutputBuffer.h"

#include <cstdio>
#include <unistd.h>

namespace ondrel::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

} // namespace

TProgressLine::TProgressLine() : m_enabled(::isatty(STDERR_FILENO) == 1) { }

TProgressLine::~TProgressLine()
{
    Clear();
}

bool TProgressLine::Due()
{
    if (!m_enabled)
        return false;
    const auto now = std::chrono::steady_clock::now();
    // While no line is on screen the interval does not count, so the first drawing, and one after
    // Clear, is immediate.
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
    // 3 of 8 at width 10 gives 30 / 8 = 3 marks; a total of 0 gives an empty bar.
    const long long filled = total > 0 ? done * width / total : 0;
    std::string bar = "[";
    for (int i = 0; i < width; ++i)
        bar += i < filled ? '#' : ' ';
    bar += ']';
    return bar;
}

std::string FormatDuration(std::chrono::seconds duration)
{
    // A negative duration counts as zero; 3725 seconds give 1:02:05.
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
