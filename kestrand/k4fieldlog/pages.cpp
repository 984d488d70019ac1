#include "kestrand/k4fieldlog/pages.h"

#include <string>

#include "k4field/json_text.h"
#include "k4field/messages.h"

namespace k4fieldlog {
namespace {

namespace mustache = kainjow::mustache;

constexpr size_t kRedTeams = 2;  // teams 0 and 1 play red, the rest blue
constexpr std::string_view kBlankTeamName = "(blank)";
constexpr std::string_view kBetaVersionPrefix = "1.0.0b";

// Replaces each ill-formed UTF-8 byte with U+FFFD.
std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const k4field::DecodedRune r = k4field::DecodeRune(text, i);
    if (r.rune == k4field::kReplacementChar && r.length == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, r.length));
    }
    i += r.length;
  }
  return out;
}

std::string BetaVersion(uint8_t beta) {
  return std::string(kBetaVersionPrefix) + std::to_string(beta);
}

mustache::data CardData(const TeamCard& card) {
  mustache::data d;
  d.set("Colour", card.Colour);
  d.set("Team", card.Team);
  d.set("BrainVersion", card.BrainVersion);
  d.set("RadioVersion", card.RadioVersion);
  d.set("Port", card.Port);
  d.set("Battery", card.Battery);
  d.set("ControllerVersion", card.ControllerVersion);
  d.set("ControllerRadio", card.ControllerRadio);
  d.set("RadioType", card.RadioType);
  d.set("Channel", card.Channel);
  d.set("Signal", card.Signal);
  d.set("RSSI", card.RSSI);
  d.set("Status", card.Status);
  d.set("BrainFlags", card.BrainFlags);
  d.set("FieldFlags", card.FieldFlags);
  return d;
}

mustache::data FieldData(const field& f) {
  mustache::data d;
  d.set("FieldSetID", std::to_string(f.FieldSetID));
  d.set("FieldID", std::to_string(f.FieldID));
  return d;
}

}  // namespace

std::string BracketedList(const std::vector<std::string_view>& names) {
  std::string text = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ' ';
    text += names[i];
  }
  text += ']';
  return text;
}

TeamCard MakeTeamCard(size_t index, const k4field::TeamStatus& team) {
  TeamCard card;
  card.Colour = index < kRedTeams ? kRedTeamColour : kBlueTeamColour;
  card.Team = team.TeamName.bytes[0] == 0 ? std::string(kBlankTeamName)
                                          : ToValidUTF8(k4field::String(team.TeamName));
  card.BrainVersion = k4field::String(team.ZARNosVersion);
  card.RadioVersion = BetaVersion(team.RadioBeta);
  card.Port = std::to_string(team.Port);
  card.Battery = std::to_string(team.BatteryLevel) + "%";
  card.ControllerVersion = BetaVersion(team.ControllerFirmwareBeta);
  card.ControllerRadio = BetaVersion(team.ControllerRadioBeta);
  card.RadioType = k4field::String(team.RadioType);
  card.Channel = std::to_string(team.RadioChannel) + " / " + std::to_string(team.RadioSlot);
  card.Signal = std::to_string(team.RadioQuality);
  card.RSSI = std::to_string(team.RadioRSSI);
  card.Status = BracketedList(k4field::Strings(team.Status));
  card.BrainFlags = BracketedList(k4field::Strings(team.BrainFlags));
  card.FieldFlags = BracketedList(k4field::Strings(team.FieldBits));
  return card;
}

Result<std::string> RenderIndex(const TemplateSet& templates, const std::vector<field>& fields) {
  mustache::data list = mustache::data::type::list;
  for (const field& f : fields) list.push_back(FieldData(f));
  mustache::data values;
  values.set("Fields", list);
  return templates.Render(kIndexTemplate, values);
}

Result<std::string> RenderFieldStatus(const TemplateSet& templates, const data& page) {
  mustache::data tabs = mustache::data::type::list;
  for (const field& f : page.Fields) {
    mustache::data tab = FieldData(f);
    const bool active = static_cast<int64_t>(f.FieldSetID) == page.CurFieldSetID &&
                        static_cast<int64_t>(f.FieldID) == page.CurFieldID;
    tab.set("Active", active ? mustache::data::type::bool_true : mustache::data::type::bool_false);
    tabs.push_back(tab);
  }
  mustache::data teams = mustache::data::type::list;
  for (size_t i = 0; i < page.Status.TeamStatus.size(); ++i) {
    teams.push_back(CardData(MakeTeamCard(i, page.Status.TeamStatus[i])));
  }
  mustache::data values;
  values.set("Fields", tabs);
  values.set("Teams", teams);
  return templates.Render(kFieldStatusTemplate, values);
}

Result<std::string> RenderQueryForm(const TemplateSet& templates) {
  return templates.Render(kQueryTemplate, mustache::data{});
}

}  // namespace k4fieldlog
