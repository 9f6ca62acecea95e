// What a scan run hands on, recorded as lines a test or a fuzzer can compare: findings the way a
// printer shows them, and "error name: reason" for what could not be read.
#pragma once

#include "cards/ScanRun.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::test {

// path:line:column: brand number, with the column in code points after a slash where the line holds
// characters of more than one byte before it.
inline std::string ShownFinding(std::string_view name, const TCardFinding& finding)
{
    std::ostringstream line;
    line << name << ':' << finding.Line << ':' << finding.Column;
    if (finding.CharColumn != finding.Column)
        line << '/' << finding.CharColumn;
    line << ": " << finding.Brand->Name << ' ' << finding.Text;
    return line.str();
}

// Everything a run handed on, one line each.
class TRecordingSink : public IScanSink
{
public:
    void Finding(std::string_view name, const TCardFinding& finding) override
    {
        Lines.push_back(ShownFinding(name, finding));
    }
    void NotRead(std::string_view name, std::string_view reason) override
    {
        std::string line = "error ";
        line.append(name);
        line += ": ";
        line.append(reason);
        Lines.push_back(line);
    }
    std::vector<std::string> Lines;
};

} // namespace ondrel::test
