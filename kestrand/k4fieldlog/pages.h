// The index page, the field status page and the match data query form: the
// values each page shows, built from copies taken from the status table, and
// their rendering. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "k4field/k4field.h"
#include "kestrand/base/status.h"
#include "kestrand/k4fieldlog/status_table.h"
#include "kestrand/k4fieldlog/team_colours.h"
#include "kestrand/k4fieldlog/template_content.h"

namespace k4fieldlog {

using kestrand::Result;

// What one team card shows, each value as page text (not yet HTML-escaped).
struct TeamCard {
  std::string Colour;
  std::string Team;  // "(blank)" when the first TeamName byte is 0
  std::string BrainVersion;
  std::string RadioVersion;  // "1.0.0b" + RadioBeta
  std::string Port;
  std::string Battery;  // "87%"
  std::string ControllerVersion;
  std::string ControllerRadio;
  std::string RadioType;
  std::string Channel;  // "RadioChannel / RadioSlot"
  std::string Signal;
  std::string RSSI;
  std::string Status;  // bracketed lists: "[Connected Zarnnet]", "[]"
  std::string BrainFlags;
  std::string FieldFlags;
  bool operator==(const TeamCard&) const = default;
};

// The card of team `index` (0 to 3) of a record. Text taken from the team
// name has ill-formed UTF-8 replaced by U+FFFD, so the page stays UTF-8.
TeamCard MakeTeamCard(size_t index, const k4field::TeamStatus& team);

// "[" + names separated by single spaces + "]".
std::string BracketedList(const std::vector<std::string_view>& names);

// "index.tmpl.html" with one link per field, in the order given.
Result<std::string> RenderIndex(const TemplateSet& templates, const std::vector<field>& fields);

// "fieldstatus.tmpl.html": the tab bar of page.Fields (the current field's tab
// active) and the four team cards of page.Status.
Result<std::string> RenderFieldStatus(const TemplateSet& templates, const data& page);

// "query.tmpl.html", which takes no values.
Result<std::string> RenderQueryForm(const TemplateSet& templates);

}  // namespace k4fieldlog
