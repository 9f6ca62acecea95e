// A one-line progress display on standard error, drawn only when that is a terminal, so
// scripts and pipes never see it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ondrel::cli {

class TProgressLine
{
public:
    TProgressLine();
    // Wipes the line, so that no candidate number is left on the screen.
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    bool Enabled() const { return m_enabled; }

    // True when the last drawing is old enough to be redrawn; the candidates change every
    // millisecond, far faster than anyone can read them or a terminal can take them.
    bool Due();

    void Show(std::string_view text);
    void Clear();

private:
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

// "[#####     ]"-style bar of the given width for done out of total.
std::string ProgressBar(long long done, long long total, int width);

// Minutes and seconds ("12:05"), or hours as well ("1:02:03").
std::string FormatDuration(std::chrono::seconds duration);

} // namespace ondrel::cli
