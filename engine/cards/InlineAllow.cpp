#include "cards/InlineAllow.h"

namespace ondrel {

bool LineAllowsFinding(std::string_view line)
{
    return line.find(kInlineAllowMark) != std::string_view::npos;
}

} // namespace ondrel
