// Where the program's mail and web links lead. The Help menu and the about window both hand these
// to the shell, so they live in one place.
#pragma once

namespace ondrel::ui {

inline constexpr char kAuthorMail[] = "ondrel@tessary.example";
inline constexpr char kMakerHomePage[] = "https://www.tessary.example/";
inline constexpr char kProductHomePage[] = "https://www.tessary.example/ondrel/";

} // namespace ondrel::ui
