// Field datagrams through the field intake: the header and payload of
// each, the status table update of a status report, and the field page
// rendered from what the last report left in the table.
//
// Input: pieces (see fuzz_input.h), each one received datagram (cut to the
// receive buffer's 2048 bytes).
//
// Properties: nothing crashes; a datagram is accepted exactly when its magic
// is right and its HeaderLen lies within it, and its row carries the header
// and the payload from HeaderLen on; a status report of a full record puts
// that record in the table, a shorter one changes nothing; the field page
// renders, as well-formed UTF-8, and shows each team name as escaped text.
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "fuzz/fuzz_input.h"
#include "fuzz/in_memory_rows.h"
#include "k4field/messages.h"
#include "kestrand/k4fieldlog/k4fieldlog.h"
#include "kestrand/k4fieldlog/pages.h"

namespace {

using k4fieldlog::kLogHeaderSize;
constexpr std::string_view kTeamNameCell = "Team:</dt>\n<dd class=\"col-5\">";
constexpr std::string_view kBlankTeamName = "(blank)";

void CheckParsed(std::span<const uint8_t> received) {
  const k4fieldlog::ParsedDatagram parsed = k4fieldlog::ParseDatagram(received);
  const bool magic = received.size() >= kLogHeaderSize && received[0] == 0xAA &&
                     received[1] == 0x55 && received[2] == 'K' && received[3] == '4';
  const bool within = magic && received[4] <= received.size();
  FUZZ_CHECK(parsed.accepted == within, "accepted %d for %zu bytes", parsed.accepted,
             received.size());
  if (!parsed.accepted) {
    const std::string_view drop_line = k4fieldlog::ConsoleText(parsed.drop);
    FUZZ_CHECK(drop_line == (magic ? k4fieldlog::kBadHeaderLenLine : k4fieldlog::kBadMagicLine),
               "drop line %.*s", static_cast<int>(drop_line.size()), drop_line.data());
    return;
  }
  const k4fieldlog::logHeader& h = parsed.header;
  FUZZ_CHECK(h.HeaderLen == received[4] && h.Direction == received[5] &&
                 h.FieldSetID == received[6] && h.FieldID == received[7] &&
                 h.MatchRound == received[8] && h.MatchInstance == received[9] &&
                 h.MatchNum == (received[10] | received[11] << 8),
             "header fields differ from their bytes");
  FUZZ_CHECK(parsed.payload.data() == received.data() + h.HeaderLen &&
                 parsed.payload.size() == received.size() - h.HeaderLen,
             "payload of %zu bytes at offset %td", parsed.payload.size(),
             parsed.payload.data() - received.data());
}

// Undoes the template engine's HTML escaping; nothing when the text holds
// markup characters or an unknown reference.
std::optional<std::string> Unescape(std::string_view html) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string text;
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<' || html[i] == '>' || html[i] == '"' || html[i] == '\'') return std::nullopt;
    if (html[i] != '&') {
      text += html[i++];
      continue;
    }
    bool known = false;
    for (const auto& [reference, c] : kReferences) {
      if (html.substr(i).starts_with(reference)) {
        text += c;
        i += reference.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return text;
}

// Renders the page of field `key` with the tabs of `fields` and checks each
// team card's name: escaped text, well-formed UTF-8, each well-formed name
// unchanged, "(blank)" for a name whose first byte is NUL.
void CheckFieldPage(const k4field::SystemStatus& record, k4fieldlog::FieldKey key,
                    const std::set<k4fieldlog::FieldKey>& keys) {
  static const k4fieldlog::TemplateSet templates = [] {
    auto parsed = k4fieldlog::TemplateSet::Parse(k4fieldlog::EmbeddedTemplates());
    FUZZ_CHECK(parsed.ok(), "templates: %s", parsed.error().c_str());
    return std::move(parsed).value();
  }();
  k4fieldlog::data page;
  page.Status = record;
  page.CurFieldSetID = k4fieldlog::FieldSetIDOf(key);
  page.CurFieldID = k4fieldlog::FieldIDOf(key);
  for (const k4fieldlog::FieldKey k : keys) {
    page.Fields.push_back({k4fieldlog::FieldSetIDOf(k), k4fieldlog::FieldIDOf(k)});
  }
  const auto html = k4fieldlog::RenderFieldStatus(templates, page);
  FUZZ_CHECK(html.ok(), "the field page failed: %s", html.error().c_str());
  const std::string& body = html.value();
  FUZZ_CHECK(fuzzing::IsValidUTF8(body), "the field page is not well-formed UTF-8");

  size_t at = 0;
  for (const k4field::TeamStatus& team : record.TeamStatus) {
    at = body.find(kTeamNameCell, at);
    FUZZ_CHECK(at != std::string::npos, "a team name cell is missing");
    at += kTeamNameCell.size();
    const size_t end = body.find("</dd>", at);
    FUZZ_CHECK(end != std::string::npos, "a team name cell is not closed");
    std::string_view cell = std::string_view(body).substr(at, end - at);
    // A named team's cell links its team page: the name is the link's text,
    // and the address holds no markup of its own.
    constexpr std::string_view kLinkOpen = "<a href=\"";
    constexpr std::string_view kLinkClose = "</a>";
    if (cell.starts_with(kLinkOpen)) {
      const size_t text = cell.find("\">");
      FUZZ_CHECK(text != std::string_view::npos && cell.ends_with(kLinkClose) &&
                     text + 2 <= cell.size() - kLinkClose.size(),
                 "a team link is not closed");
      FUZZ_CHECK(cell.substr(kLinkOpen.size(), text - kLinkOpen.size()).find_first_of("<>\"") ==
                     std::string_view::npos,
                 "a team link's address holds markup");
      cell = cell.substr(text + 2, cell.size() - kLinkClose.size() - text - 2);
    }
    const std::optional<std::string> shown = Unescape(cell);
    FUZZ_CHECK(shown.has_value(), "a team name cell holds markup");
    if (team.TeamName.bytes[0] == 0) {
      FUZZ_CHECK(*shown == kBlankTeamName, "a blank name shows as %s", shown->c_str());
    } else {
      // Bytes that are not UTF-8, and NUL, show as U+FFFD; every other
      // well-formed byte stays.
      std::string name;
      for (char c : k4field::String(team.TeamName)) {
        name += c == '\0' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
      }
      FUZZ_CHECK(fuzzing::IsValidUTF8(*shown) && (!fuzzing::IsValidUTF8(name) || *shown == name),
                 "team name shown as %s", shown->c_str());
      FUZZ_CHECK(shown->find('\0') == std::string::npos, "a NUL went into the page");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One field log for the whole run: parsing its templates costs more than
  // many inputs. Every check compares with the table as the datagram found
  // it, so what earlier inputs left there does not change the outcome.
  static fuzzing::InMemoryRows rows;
  static k4fieldlog::fieldLog& log = []() -> k4fieldlog::fieldLog& {
    auto created = k4fieldlog::fieldLog::New(rows);
    FUZZ_CHECK(created.ok(), "templates: %s", created.error().c_str());
    return *created.value().release();
  }();
  std::set<k4fieldlog::FieldKey> reported;  // fields this input reported on
  std::optional<k4fieldlog::FieldKey> last_report;

  fuzzing::Pieces input(data, size);
  while (!input.empty()) {
    std::string_view piece = input.Next();
    piece = piece.substr(0, k4fieldlog::kMaxDatagramSize);
    const std::span<const uint8_t> received(reinterpret_cast<const uint8_t*>(piece.data()),
                                            piece.size());
    CheckParsed(received);
    const k4fieldlog::ParsedDatagram parsed = k4fieldlog::ParseDatagram(received);
    const k4fieldlog::FieldKey key =
        k4fieldlog::MakeFieldKey(parsed.header.FieldSetID, parsed.header.FieldID);
    const k4field::SystemStatus before = log.status().Find(key).value_or(k4field::SystemStatus{});

    const k4fieldlog::IntakeOutcome outcome = log.intake().Take(received);
    const auto* taken = std::get_if<k4fieldlog::TakenRow>(&outcome);
    FUZZ_CHECK((taken != nullptr) == parsed.accepted, "row %d, accepted %d", taken != nullptr,
               parsed.accepted);
    if (taken == nullptr) {
      FUZZ_CHECK(std::get<k4fieldlog::DropReason>(outcome) == parsed.drop, "drop reason differs");
      continue;
    }
    const k4fieldlog::K4commRow& row = taken->row;
    const k4fieldlog::logHeader& h = parsed.header;
    FUZZ_CHECK(row.dir == k4fieldlog::DirText(h.Direction) && fuzzing::IsValidUTF8(row.dir),
               "dir of direction %d", h.Direction);
    FUZZ_CHECK(row.fieldset_id == h.FieldSetID && row.field_id == h.FieldID &&
                   row.match_round == h.MatchRound && row.match_instance == h.MatchInstance &&
                   row.match_num == h.MatchNum,
               "row numbers differ from the header");
    FUZZ_CHECK(row.data.data() == parsed.payload.data() && row.data.size() == parsed.payload.size(),
               "row data is not the payload");
    if (h.Direction == k4fieldlog::kDirectionStatusReport) {
      const auto stored = log.status().Find(key);
      FUZZ_CHECK(stored.has_value(), "a status report left no entry");
      // A full record is decoded over the old one; a short one changes nothing.
      k4field::SystemStatus expected = before;
      k4field::Decode(row.data, expected);
      FUZZ_CHECK(expected == *stored, "the table does not hold the report of %zu bytes",
                 row.data.size());
      reported.insert(key);
      last_report = key;
    }
  }
  // The page of the last field reported on (one page: rendering is costly).
  if (last_report) {
    CheckFieldPage(*log.status().Find(*last_report), *last_report, reported);
  }
  return 0;
}
