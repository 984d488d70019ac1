// The pages the home page links to, in the order it shows them: a new page
// of the web interface is one line here.
#pragma once

#include <array>
#include <string_view>

namespace home {

struct HomeLink {
  std::string_view path;   // "/matches/"
  std::string_view title;  // "Matches"
  std::string_view about;  // one line on what the page shows
  bool needs_field_log;    // served only while field logging is on
  bool operator==(const HomeLink&) const = default;
};

inline constexpr std::array<HomeLink, 4> kHomeLinks = {{
    {"/live/", "Live wall",
     "Every field on one screen, updated as reports arrive; problems stand out", true},
    {"/fields/", "Fields", "The live status of every field, and the match data download", true},
    {"/matches/", "Matches",
     "Every recorded match: a timeline of its four teams (link, mode, battery, radio) and its CSV",
     true},
    {"/logs/", "Logs",
     "The application logs, newest first: filter by level, host, app, client, text and time; "
     "follow new rows as they arrive",
     false},
}};

}  // namespace home
