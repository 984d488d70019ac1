/*
 * Tests the path from a team record to finished HTML in two stages. The MakeTeamCard tests compare
 * plain card text, before any escaping; the render tests run the embedded templates and pick
 * links, labels and values out of the page with regular expressions. The patterns spell out
 * attribute order and line breaks, so a change to a template's markup can fail a test even if a
 * browser would show the same page. The parsed templates are shared by the render tests and only
 * read.
 */
#include "kestrand/k4fieldlog/pages.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace k4fieldlog {
namespace {

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every match of the regex's first group, in page order.
std::vector<std::string> All(const std::string& html, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  // The iterator refers to `re` and `html` without copying them, so the regex needs a name that
  // outlives the loop; a temporary would not do.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// Parses the embedded templates on the first call and hands out the same set afterwards. The set
// is never deleted, so the reference holds until the process ends. The check is an EXPECT because
// gtest's ASSERT macros need a function that returns void.
const TemplateSet& Templates() {
  static const TemplateSet* set = [] {
    Result<TemplateSet> parsed = TemplateSet::Parse(EmbeddedTemplates());
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return new TemplateSet(std::move(parsed).value());
  }();
  return *set;
}

// Copies the bytes to the front of a default TeamName and leaves the rest as they were; Name({})
// stands for the name of zeros. std::copy checks no bounds, so the list must not be longer than
// the array.
k4field::TeamName Name(std::initializer_list<uint8_t> bytes) {
  k4field::TeamName name;
  std::copy(bytes.begin(), bytes.end(), name.bytes.begin());
  return name;
}

TEST(MakeTeamCard, ShowsEachValueInItsForm) {
  k4field::TeamStatus team;
  team.Status = k4field::TeamStatusFlags(0x0007 | 0x0400);  // plus one unnamed bit
  team.BatteryLevel = 87;
  // 0xA1 has bits 0, 5 and 7 set, hence three names in the expected list, lowest bit first.
  team.BrainFlags = k4field::BrainFlags(0xA1);
  // Each byte is one part of the version, highest first: 01, 02, 03, 04 give "1.2.3b4".
  team.ZARNosVersion = k4field::ZARNosVersion(0x01020304);
  // 0x41 is bits 0 and 6, so two names are expected.
  team.FieldBits = k4field::FieldBits(0x41);
  team.Port = 21;
  team.RadioChannel = 3;
  team.RadioSlot = 4;
  // A value without a name is shown as its type and number, "RadioType(7)"; zero is shown as
  // "Unknown", as the next test expects.
  team.RadioType = k4field::RadioType(7);
  team.ControllerFirmwareBeta = 5;
  team.RadioBeta = 12;
  team.ControllerRadioBeta = 0;
  team.RadioQuality = 200;
  team.RadioRSSI = static_cast<int8_t>(0xC4);
  team.TeamName = Name({'1', '2', '3', '4', 'A'});

  TeamCard expected;
  expected.Colour = "#CC0000";
  expected.Team = "1234A";
  expected.BrainVersion = "1.2.3b4";
  expected.RadioVersion = "1.0.0b12";
  expected.Port = "21";
  expected.Battery = "87%";
  expected.ControllerVersion = "1.0.0b5";
  expected.ControllerRadio = "1.0.0b0";
  expected.RadioType = "RadioType(7)";
  expected.Channel = "3 / 4";
  expected.Signal = "200";
  expected.RSSI = "-60";
  expected.Status = "[Connected Zarnnet ProgramValid]";
  expected.BrainFlags = "[ProgramActive Disabled Autonomous]";
  expected.FieldFlags = "[Connected Smartfield]";
  // Compares whole cards through the defaulted operator==, so a member added to TeamCard but not
  // set in `expected` fails here as soon as MakeTeamCard fills it.
  EXPECT_EQ(MakeTeamCard(0, team), expected);
}

TEST(MakeTeamCard, AllZeroTeam) {
  // Index 3 with a zero record: numbers still print as "0", but the version and radio type turn
  // into "Unknown", and flag lists keep their brackets.
  const TeamCard card = MakeTeamCard(3, k4field::TeamStatus{});
  EXPECT_EQ(card.Colour, "#0000CC");
  EXPECT_EQ(card.Team, "(blank)");
  EXPECT_EQ(card.BrainVersion, "Unknown");
  EXPECT_EQ(card.RadioType, "Unknown");
  EXPECT_EQ(card.Battery, "0%");
  EXPECT_EQ(card.Channel, "0 / 0");
  EXPECT_EQ(card.RSSI, "0");
  EXPECT_EQ(card.Status, "[]");
  EXPECT_EQ(card.BrainFlags, "[]");
  EXPECT_EQ(card.FieldFlags, "[]");
}

TEST(MakeTeamCard, ColourAndTeamText) {
  // The colour changes between index 1 and 2. The inner-NUL row gives its length, 3, because a
  // plain literal would end at the NUL. In the ill-formed row 0xFF can never occur in UTF-8 and
  // 0xC3 lacks its second byte, so each becomes its own U+FFFD (EF BF BD); 0xC3 0x88 is a complete
  // pair and stays.
  const struct {
    const char* name;
    size_t index;
    k4field::TeamName team_name;
    std::string colour;
    std::string team;
  } cases[] = {
      {"team 0 red", 0, Name({'1'}), "#CC0000", "1"},
      {"team 1 red", 1, Name({'1'}), "#CC0000", "1"},
      {"team 2 blue", 2, Name({'1'}), "#0000CC", "1"},
      {"team 3 blue", 3, Name({'1'}), "#0000CC", "1"},
      {"all NUL", 0, Name({}), "#CC0000", "(blank)"},
      {"first byte NUL, text after", 0, Name({0, 'A', 'B'}), "#CC0000", "(blank)"},
      {"NUL inside kept", 0, Name({'A', 0, 'B'}), "#CC0000", std::string("A\0B", 3)},
      {"markup stays text here", 0, Name({'<', 'b', '>'}), "#CC0000", "<b>"},
      {"ill-formed UTF-8", 0, Name({'A', 0xFF, 0xC3}), "#CC0000", "A\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"well-formed UTF-8 kept", 0, Name({0xC3, 0x88}), "#CC0000", "\xC3\x88"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k4field::TeamStatus team;
    team.TeamName = c.team_name;
    const TeamCard card = MakeTeamCard(c.index, team);
    EXPECT_EQ(card.Colour, c.colour);
    EXPECT_EQ(card.Team, c.team);
  }
}

TEST(TemplateSet, EveryTemplateSharesTheHeadAndEscapesEveryValue) {
  ASSERT_EQ(EmbeddedTemplates().size(), 3u);
  // Compared from the first byte of each file, so whatever one template adds to its head has to
  // come after the stylesheet link.
  const std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Field Control Status</title>\n"
      "<link rel=\"stylesheet\" href=\"/static/bootstrap.min.css\">\n";
  for (const TemplateFile& file : EmbeddedTemplates()) {
    SCOPED_TRACE(file.name);
    const std::string text(file.data);
    EXPECT_TRUE(text.starts_with(head));
    EXPECT_EQ(Count(text, "<style>dd { overflow-wrap: normal; }</style>"), 1u);
    EXPECT_EQ(Count(text, "<div class=\"container-fluid\">"), 1u);
    // Unescaped output would let a team name inject markup.
    EXPECT_EQ(Count(text, "{{{"), 0u);
    // `{{&` is Mustache's other unescaped tag, so it is ruled out along with the triple braces.
    EXPECT_EQ(Count(text, "{{&"), 0u);
  }
}

TEST(RenderIndex, ListsTheQueryThenEveryField) {
  const Result<std::string> empty = RenderIndex(Templates(), {});
  ASSERT_TRUE(empty.ok()) << empty.error();
  // The first group is the address and the second the text; All returns the first, so this pattern
  // yields addresses. With no fields, the query link alone remains.
  const std::string link_pattern =
      "<a class=\"list-group-item list-group-item-action\" href=\"([^\"]*)\">([^<]*)</a>";
  EXPECT_EQ(All(empty.value(), link_pattern), (std::vector<std::string>{"/fields/matchquery"}));
  EXPECT_EQ(Count(empty.value(), ">Match Data Query</a>"), 1u);
  EXPECT_EQ(Count(empty.value(), "<div class=\"list-group m-3\">"), 1u);

  const Result<std::string> two = RenderIndex(Templates(), {{1, 2}, {200, 255}});
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(All(two.value(), link_pattern),
            (std::vector<std::string>{"/fields/matchquery", "/fields/1/2", "/fields/200/255"}));
  // Here the group is around the text instead, and the digits in the address leave out the query
  // link.
  EXPECT_EQ(All(two.value(), "href=\"/fields/[0-9]+/[0-9]+\">([^<]*)</a>"),
            (std::vector<std::string>{"Field 1-2 Status", "Field 200-255 Status"}));
}

// The tab bar's texts, links and active marks, in page order.
struct Tab {
  std::string text, href;
  bool active;
  bool operator==(const Tab&) const = default;
};
std::vector<Tab> Tabs(const std::string& html) {
  std::vector<Tab> tabs;
  const std::regex re(
      "<a class=\"nav-link( active)?\"( aria-current=\"page\")? href=\"([^\"]*)\">([^<]*)</a>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // An optional group that took no part has `matched` false, so a tab carrying just one of the
    // two marks fails here.
    EXPECT_EQ(m[1].matched, m[2].matched) << "active class and aria-current go together";
    // The pattern meets the address (group 3) before the text (group 4), while Tab holds the text
    // first.
    tabs.push_back(Tab{m[4], m[3], m[1].matched});
  }
  return tabs;
}

// Builds page data around a sample status; tests that care about team values overwrite them
// afterwards. The current ids are given apart from the list, so they can name any field.
data PageOf(int64_t set, int64_t id, std::vector<field> fields) {
  data page;
  page.Status = testkit::SampleStatus(1);
  page.CurFieldSetID = set;
  page.CurFieldID = id;
  page.Fields = std::move(fields);
  return page;
}

TEST(RenderFieldStatus, TabBarInListOrderWithOneActiveTab) {
  const Result<std::string> page =
      RenderFieldStatus(Templates(), PageOf(1, 3, {{1, 2}, {1, 3}, {2, 1}}));
  ASSERT_TRUE(page.ok()) << page.error();
  // Tab text shows the FieldID alone, so the set appears only in the address. The last tab, "Field
  // 1" of set 2, shows that tabs keep the list's order and are not sorted by text.
  EXPECT_EQ(Tabs(page.value()), (std::vector<Tab>{{"Field 2", "/fields/1/2", false},
                                                  {"Field 3", "/fields/1/3", true},
                                                  {"Field 1", "/fields/2/1", false}}));
  // Counts over the whole page, so a mark outside the tab links would show up as well.
  EXPECT_EQ(Count(page.value(), "aria-current=\"page\""), 1u);

  // Same FieldID in another set is a different tab.
  const Result<std::string> other = RenderFieldStatus(Templates(), PageOf(2, 2, {{1, 2}, {2, 2}}));
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(Tabs(other.value()), (std::vector<Tab>{{"Field 2", "/fields/1/2", false},
                                                   {"Field 2", "/fields/2/2", true}}));
}

TEST(RenderFieldStatus, FourCardsWithTheirColoursLabelsAndValues) {
  data page = PageOf(1, 2, {{1, 2}});
  // Team 0 carries markup to be escaped, team 1 a name whose first byte is zero, and team 2 the
  // numbers that are read back below from the third card.
  page.Status.TeamStatus[0].TeamName = Name({'<', 's', 'c', 'r', 'i', 'p', 't', '>', '&', '"'});
  page.Status.TeamStatus[1].TeamName = Name({0, 'X'});
  page.Status.TeamStatus[2].BatteryLevel = 87;
  page.Status.TeamStatus[2].RadioRSSI = static_cast<int8_t>(0xC4);
  page.Status.TeamStatus[2].RadioBeta = 12;
  const Result<std::string> rendered = RenderFieldStatus(Templates(), page);
  ASSERT_TRUE(rendered.ok()) << rendered.error();
  const std::string& html = rendered.value();

  EXPECT_EQ(Count(html,
                  "<link rel=\"stylesheet\" href=\"https://cdn.jsdelivr.net/npm/"
                  "bootstrap-icons@1.8.1/font/bootstrap-icons.css\">"),
            1u);
  EXPECT_EQ(All(html, "style=\"background-color: (#[0-9A-F]{6});\""),
            (std::vector<std::string>{"#CC0000", "#CC0000", "#0000CC", "#0000CC"}));
  EXPECT_EQ(Count(html, "<div class=\"col-12 col-lg-6\">"), 4u);
  // The wide labels, 11 on each of 4 cards, must come as 44 in card order. Status and the two flag
  // lists use the narrower "col-2" class, which this pattern does not match, so they are counted
  // separately.
  EXPECT_EQ(All(html, "<dt class=\"col-7\">([^<]*)</dt>"), [] {
    std::vector<std::string> labels;
    for (int t = 0; t < 4; ++t) {
      for (const char* l :
           {"Team:", "Brain Version:", "Radio Version:", "Port:", "Battery:", "Controller Version:",
            "Controller Radio:", "Radio Type:", "Channel:", "Signal:", "RSSI:"}) {
        labels.push_back(l);
      }
    }
    return labels;
  }());
  EXPECT_EQ(Count(html, "<dt class=\"col-2\">Status:</dt>"), 4u);
  EXPECT_EQ(Count(html, "<dt class=\"col-2\">Brain Flags:</dt>"), 4u);
  EXPECT_EQ(Count(html, "<dt class=\"col-2\">Field Flags:</dt>"), 4u);

  // The value may hold no "<", so an unescaped name would not match and the list would come out
  // short. The size is asserted first because the lines after it index the list.
  const std::vector<std::string> teams = All(html, "Team:</dt>\n<dd class=\"col-5\">([^<]*)</dd>");
  ASSERT_EQ(teams.size(), 4u);
  EXPECT_EQ(teams[0], "&lt;script&gt;&amp;&quot;");
  EXPECT_EQ(teams[1], "(blank)");
  // Searches the whole page, so this also requires that the template has no script element of its
  // own.
  EXPECT_EQ(Count(html, "<script"), 0u);
  // Index 2 is the third card, whose values were set above; starting the pattern at the label ties
  // the value to its row.
  EXPECT_EQ(All(html, "Battery:</dt>\n<dd class=\"col-5\">([^<]*)</dd>")[2], "87%");
  EXPECT_EQ(All(html, "RSSI:</dt>\n<dd class=\"col-5\">([^<]*)</dd>")[2], "-60");
  EXPECT_EQ(All(html, "Radio Version:</dt>\n<dd class=\"col-5\">([^<]*)</dd>")[2], "1.0.0b12");
}

TEST(RenderQueryForm, HoldsTheFormControls) {
  const Result<std::string> page = RenderQueryForm(Templates());
  ASSERT_TRUE(page.ok()) << page.error();
  const std::string& html = page.value();
  EXPECT_EQ(Count(html, "<form method=\"post\">"), 1u);
  EXPECT_EQ(Count(html, "action="), 0u);  // posts to its own address
  EXPECT_EQ(Count(html,
                  "<select class=\"form-select\" id=\"matchRound\" name=\"matchRound\" "
                  "aria-label=\"Match Round\">"),
            1u);
  // The pattern stops after the value's closing quote, so the preselected option matches too. The
  // values run from 1 to 5 and then jump to 8; by position they pair with the texts checked next,
  // so 5 is "Finals" and 8 is "Practice".
  EXPECT_EQ(All(html, "<option value=\"([0-9]+)\""),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "8"}));
  EXPECT_EQ(All(html, "<option value=\"[0-9]+\"[^>]*>([^<]*)</option>"),
            (std::vector<std::string>{"Qualification", "Round of 16", "Quarterfinals", "Semifinals",
                                      "Finals", "Practice"}));
  // Exactly one option is preselected, the one with value 1, "Qualification".
  EXPECT_EQ(All(html, "<option value=\"([0-9]+)\" selected>"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Count(html,
                  "<input class=\"form-control\" type=\"number\" name=\"matchInstance\" "
                  "min=\"1\" value=\"1\" placeholder=\"Instance\" aria-label=\"Instance\">"),
            1u);
  EXPECT_EQ(Count(html,
                  "<input class=\"form-control\" type=\"number\" name=\"matchNum\" "
                  "min=\"1\" value=\"1\" placeholder=\"Match\" aria-label=\"Match\">"),
            1u);
  // One column for each of the three controls: round, instance and match.
  EXPECT_EQ(Count(html, "<div class=\"col-sm\">"), 3u);
  EXPECT_EQ(Count(html,
                  "<div class=\"text-center mt-3\">\n<button type=\"submit\" "
                  "class=\"btn btn-primary\">Download</button>"),
            1u);
  EXPECT_EQ(Count(html, "<div class=\"card m-3\">"), 1u);
}

}  // namespace
}  // namespace k4fieldlog
