/*
 * Turns copies of status records into the values the templates take, and renders them. A team
 * record first becomes a TeamCard of plain strings, which is then placed member by member in a
 * mustache object; these objects are gathered in a list that is moved into the page's root values.
 * Markup in a team name passes through here unchanged, since escaping happens when the template is
 * rendered.
 */
#include "kestrand/k4fieldlog/pages.h"

#include <string>
#include <utility>

#include "k4field/json_text.h"
#include "k4field/messages.h"

namespace k4fieldlog {
namespace {

namespace mustache = kainjow::mustache;

constexpr size_t kRedTeams = 2;  // teams 0 and 1 play red, the rest blue
constexpr std::string_view kBlankTeamName = "(blank)";
constexpr std::string_view kBetaVersionPrefix = "1.0.0b";

// std::to_string takes the uint8_t as an integer, so 12 gives "1.0.0b12" and not a control
// character.
std::string BetaVersion(uint8_t beta) {
  return std::string(kBetaVersionPrefix) + std::to_string(beta);
}

// The engine's set() and push_back() copy their argument deeply (and its
// list reallocates by copying), which made building a page's values cost
// more than rendering it. These helpers place a cheap stand-in and move the
// real value over it; the stored element is not const, only the engine's
// accessor is.
void Put(mustache::data& object, const std::string& name, mustache::data&& value) {
  object.set(name, mustache::data(false));
  *const_cast<mustache::data*>(object.get(name)) = std::move(value);
}

mustache::data ListOf(mustache::list&& items) {
  mustache::data list(mustache::data::type::list);
  const_cast<mustache::list&>(list.list_value()) = std::move(items);
  return list;
}

mustache::data CardData(const TeamCard& card) {
  mustache::data d;
  // Pointers into `card` spare a copy of each string while the table is built; the one copy is
  // made when the value is placed. The names here are the keys a template uses.
  const std::pair<const char*, const std::string*> members[] = {
      {"Colour", &card.Colour},
      {"Team", &card.Team},
      {"BrainVersion", &card.BrainVersion},
      {"RadioVersion", &card.RadioVersion},
      {"Port", &card.Port},
      {"Battery", &card.Battery},
      {"ControllerVersion", &card.ControllerVersion},
      {"ControllerRadio", &card.ControllerRadio},
      {"RadioType", &card.RadioType},
      {"Channel", &card.Channel},
      {"Signal", &card.Signal},
      {"RSSI", &card.RSSI},
      {"Status", &card.Status},
      {"BrainFlags", &card.BrainFlags},
      {"FieldFlags", &card.FieldFlags},
  };
  for (const auto& [name, value] : members) Put(d, name, mustache::data(*value));
  return d;
}

mustache::data FieldData(const field& f) {
  mustache::data d;
  Put(d, "FieldSetID", mustache::data(std::to_string(f.FieldSetID)));
  Put(d, "FieldID", mustache::data(std::to_string(f.FieldID)));
  return d;
}

}  // namespace

std::string BracketedList(const std::vector<std::string_view>& names) {
  std::string text = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    // The space goes before each name but the first, so no names give "[]" and one name gives
    // "[Connected]".
    if (i > 0) text += ' ';
    text += names[i];
  }
  text += ']';
  return text;
}

TeamCard MakeTeamCard(size_t index, const k4field::TeamStatus& team) {
  TeamCard card;
  card.Colour = index < kRedTeams ? kRedTeamColour : kBlueTeamColour;
  // Only the first byte decides: {0, 'A', 'B'} is blank although text follows, while {'A', 0, 'B'}
  // keeps its inner NUL.
  card.Team = team.TeamName.bytes[0] == 0 ? std::string(kBlankTeamName)
                                          : k4field::ToValidUTF8(k4field::String(team.TeamName));
  card.BrainVersion = k4field::String(team.ZARNosVersion);
  card.RadioVersion = BetaVersion(team.RadioBeta);
  card.Port = std::to_string(team.Port);
  card.Battery = std::to_string(team.BatteryLevel) + "%";
  card.ControllerVersion = BetaVersion(team.ControllerFirmwareBeta);
  card.ControllerRadio = BetaVersion(team.ControllerRadioBeta);
  card.RadioType = k4field::String(team.RadioType);
  card.Channel = std::to_string(team.RadioChannel) + " / " + std::to_string(team.RadioSlot);
  card.Signal = std::to_string(team.RadioQuality);
  // RadioRSSI is signed, so the byte 0xC4 (196) shows as 196 - 256 = -60.
  card.RSSI = std::to_string(team.RadioRSSI);
  card.Status = BracketedList(k4field::Strings(team.Status));
  card.BrainFlags = BracketedList(k4field::Strings(team.BrainFlags));
  card.FieldFlags = BracketedList(k4field::Strings(team.FieldBits));
  return card;
}

Result<std::string> RenderIndex(const TemplateSet& templates, const std::vector<field>& fields) {
  mustache::list list;
  // Reserving the full size keeps push_back from reallocating, which would copy the objects
  // already in the list.
  list.reserve(fields.size());
  for (const field& f : fields) list.push_back(FieldData(f));
  mustache::data values;
  Put(values, "Fields", ListOf(std::move(list)));
  return templates.Render(kIndexTemplate, values);
}

Result<std::string> RenderFieldStatus(const TemplateSet& templates, const data& page) {
  mustache::list tabs;
  tabs.reserve(page.Fields.size());
  for (const field& f : page.Fields) {
    mustache::data tab = FieldData(f);
    // Both ids must match, because a FieldID may occur in several sets: with 2/2 current, the tab
    // of 1/2 stays inactive. If the current field is not in the list, no tab is active.
    const bool active = static_cast<int64_t>(f.FieldSetID) == page.CurFieldSetID &&
                        static_cast<int64_t>(f.FieldID) == page.CurFieldID;
    Put(tab, "Active", mustache::data(active));
    tabs.push_back(std::move(tab));
  }
  mustache::list teams;
  teams.reserve(page.Status.TeamStatus.size());
  for (size_t i = 0; i < page.Status.TeamStatus.size(); ++i) {
    // The position in TeamStatus is the team index, and so picks the card's colour.
    teams.push_back(CardData(MakeTeamCard(i, page.Status.TeamStatus[i])));
  }
  mustache::data values;
  Put(values, "Fields", ListOf(std::move(tabs)));
  Put(values, "Teams", ListOf(std::move(teams)));
  return templates.Render(kFieldStatusTemplate, values);
}

Result<std::string> RenderQueryForm(const TemplateSet& templates) {
  return templates.Render(kQueryTemplate, mustache::data{});
}

}  // namespace k4fieldlog
