// The command line of ondrel-cli: parses the options, runs the chosen command and turns every
// failure into one line on standard error and the documented exit status.
#pragma once

namespace ondrel::cli {

int RunCliApp(int argc, const char* const* argv);

} // namespace ondrel::cli
