// "/api/incidents" through the real HTTP server and router on loopback,
// over an incident index built from status reports in a real k4comm file:
// every filter walked page by page, the answer's shape for each kind, the
// 400s and the 503s.
#include "kestrand/incidents/incidents_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kestrand/http/json_reply.h"
#include "kestrand/http/server.h"
#include "kestrand/incidents/incident_json.h"
#include "kestrand/incidents/testing/report_rows.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"

namespace incidents {
namespace {

using testkit::Report;
using testkit::Station;
using testlib::Reply;

// The router and server of one API (or none: field logging off).
class Served {
 public:
  explicit Served(const fieldindex::IncidentIndex* index) {
    if (index != nullptr) api_ = std::make_unique<IncidentsApi>(*index);
    const kestrand::Status mounted =
        routes::Mount(router_, routes::Feature::kIncidentsApi, {.incidents_api = api_.get()});
    EXPECT_TRUE(mounted.ok()) << mounted.error();
    server_ = http::ServeRouter(router_);
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    EXPECT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  ~Served() { server_->Stop(); }

  Reply Get(const std::string& target) { return testlib::Fetch(server_->port(), "GET", target); }

 private:
  std::unique_ptr<IncidentsApi> api_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
};

// Names at the stations of field 1-1's match and of field 1-2's.
constexpr std::array<const char*, 4> kMatch1 = {"11A", "22B", "33C", "44D"};
constexpr std::array<const char*, 4> kMatch2 = {"55E", "66F", "77G", "11A"};

Report OnField11(int seconds, uint32_t timer) {
  Report report{.field_set = 1, .field = 1, .num = 1, .seconds = seconds, .timer = timer};
  for (size_t s = 0; s < 4; ++s) report.stations[s].name = kMatch1[s];
  return report;
}

Report OnField12(int seconds, uint32_t timer) {
  Report report{.field_set = 1, .field = 2, .num = 2, .seconds = seconds, .timer = timer};
  for (size_t s = 0; s < 4; ++s) report.stations[s].name = kMatch2[s];
  return report;
}

// Qualification 1-3 on field 2-1 an hour later, with 88H alone at Red 1;
// the other stations never had a link or a name.
Report OnField21(int seconds, uint32_t timer, uint8_t quality) {
  Report report{.field_set = 2,
                .field = 1,
                .round = 1,
                .instance = 1,
                .num = 3,
                .seconds = 3600 + seconds,
                .timer = timer};
  report.stations[0] = Station{.name = "88H", .quality = quality};
  for (size_t s = 1; s < 4; ++s) report.stations[s] = Station{.up = false};
  return report;
}

std::vector<Report> TheDay() {
  std::vector<Report> day;
  // Field 1-1: 11A and 22B lose their link at the same report; 22B comes
  // back with a low battery, which recovers; the field goes silent for 4 s
  // in the running match; 33C's radio is poor at its last report.
  day.push_back(OnField11(0, 120000));
  day.push_back(OnField11(1, 119000));
  Report both_down = OnField11(2, 118000);
  both_down.stations[0].up = false;
  both_down.stations[1].up = false;
  day.push_back(both_down);
  Report one_back = OnField11(3, 117000);
  one_back.stations[1].up = false;
  day.push_back(one_back);
  for (const auto& [second, battery] : {std::pair{4, 15}, std::pair{5, 12}}) {
    Report low = OnField11(second, 120000 - 1000 * second);
    low.stations[1].battery = static_cast<uint8_t>(battery);
    day.push_back(low);
  }
  day.push_back(OnField11(6, 114000));
  day.push_back(OnField11(10, 110000));
  Report poor = OnField11(11, 110000);  // the timer stood still: not silent after
  poor.stations[2].quality = 30;
  day.push_back(poor);
  // Field 1-2: 11A, now at Blue 2, loses its link to the end of the log.
  day.push_back(OnField12(20, 100000));
  Report lost = OnField12(21, 99000);
  lost.stations[3].up = false;
  day.push_back(lost);
  lost.seconds = 22;
  day.push_back(lost);
  // Field 2-1: a short poor radio, then 4 s of silence in the running match.
  day.push_back(OnField21(0, 50000, 150));
  day.push_back(OnField21(1, 49000, 40));
  day.push_back(OnField21(2, 48000, 150));
  day.push_back(OnField21(6, 48000, 150));
  return day;
}

// Each incident of TheDay as /api/incidents writes it, its "id" left out;
// newest first (by start, then the later found first).
constexpr const char* kFieldSilent21 =
    R"({"kind":"fieldSilent","fieldSet":2,"field":1,"station":null,"team":null,)"
    R"("match":{"round":1,"instance":1,"num":3,"name":"Qualification 1-3"},)"
    R"("start":"2026-12-18 11:00:02.000","atMs":2000,"lastedMs":4000,"worst":null})";
constexpr const char* kPoorRadio21 =
    R"({"kind":"poorRadio","fieldSet":2,"field":1,"station":"Red 1","team":"88H",)"
    R"("match":{"round":1,"instance":1,"num":3,"name":"Qualification 1-3"},)"
    R"("start":"2026-12-18 11:00:01.000","atMs":1000,"lastedMs":1000,"worst":40})";
constexpr const char* kLinkLost12 =
    R"({"kind":"linkLost","fieldSet":1,"field":2,"station":"Blue 2","team":"11A",)"
    R"("match":{"round":2,"instance":1,"num":2,"name":"Round of 16 1-2"},)"
    R"("start":"2026-12-18 10:00:21.000","atMs":1000,"lastedMs":null,"worst":null})";
constexpr const char* kPoorRadio11 =
    R"({"kind":"poorRadio","fieldSet":1,"field":1,"station":"Blue 1","team":"33C",)"
    R"("match":{"round":2,"instance":1,"num":1,"name":"Round of 16 1-1"},)"
    R"("start":"2026-12-18 10:00:11.000","atMs":11000,"lastedMs":null,"worst":30})";
constexpr const char* kFieldSilent11 =
    R"({"kind":"fieldSilent","fieldSet":1,"field":1,"station":null,"team":null,)"
    R"("match":{"round":2,"instance":1,"num":1,"name":"Round of 16 1-1"},)"
    R"("start":"2026-12-18 10:00:06.000","atMs":6000,"lastedMs":4000,"worst":null})";
constexpr const char* kLowBattery11 =
    R"({"kind":"lowBattery","fieldSet":1,"field":1,"station":"Red 2","team":"22B",)"
    R"("match":{"round":2,"instance":1,"num":1,"name":"Round of 16 1-1"},)"
    R"("start":"2026-12-18 10:00:04.000","atMs":4000,"lastedMs":2000,"worst":12})";
constexpr const char* kLinkLost11Red2 =
    R"({"kind":"linkLost","fieldSet":1,"field":1,"station":"Red 2","team":"22B",)"
    R"("match":{"round":2,"instance":1,"num":1,"name":"Round of 16 1-1"},)"
    R"("start":"2026-12-18 10:00:02.000","atMs":2000,"lastedMs":2000,"worst":null})";
constexpr const char* kLinkLost11Red1 =
    R"({"kind":"linkLost","fieldSet":1,"field":1,"station":"Red 1","team":"11A",)"
    R"("match":{"round":2,"instance":1,"num":1,"name":"Round of 16 1-1"},)"
    R"("start":"2026-12-18 10:00:02.000","atMs":2000,"lastedMs":1000,"worst":null})";

// One page as read: each incident's id and its object without it, and the
// cursor of the next page.
struct Page {
  std::vector<uint64_t> ids;
  std::vector<std::string> incidents;
  std::optional<std::string> next;
};

Page ReadPage(const std::string& body) {
  static const std::regex kIncident(R"(\{"id":(\d+),(.*?"worst":(?:null|\d+)\}))");
  static const std::regex kNext(R"re(\],"next":(?:null|"([^"]*)")\}$)re");
  Page page;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kIncident);
       it != std::sregex_iterator(); ++it) {
    page.ids.push_back(std::stoull((*it)[1].str()));
    page.incidents.push_back("{" + (*it)[2].str());
  }
  std::smatch next;
  EXPECT_TRUE(std::regex_search(body, next, kNext)) << body;
  if (next[1].matched) page.next = next[1].str();
  return page;
}

class IncidentsApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Report& report : TheDay()) ASSERT_TRUE(testkit::Store(db_, report));
    index_.Build(db_.database());
    index_.WaitBuilt();
    ASSERT_TRUE(index_.ready());
    served_ = std::make_unique<Served>(&index_);
  }

  // Every page of `query`, `limit` at a time, following each page's next;
  // every incident's object in the order they came, each page checked.
  std::vector<std::string> Walk(const std::string& query, int limit) {
    std::vector<std::string> incidents;
    std::set<uint64_t> ids;
    std::optional<std::string> before;
    for (int pages = 0; pages < 100; ++pages) {
      std::string target = "/api/incidents?limit=" + std::to_string(limit) + "&" + query;
      if (before) target += "&before=" + *before;
      const Reply reply = served_->Get(target);
      EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
      EXPECT_EQ(reply.headers["Content-Type"], http::kJsonContentType) << target;
      const Page page = ReadPage(reply.body);
      EXPECT_LE(page.incidents.size(), static_cast<size_t>(limit)) << target;
      for (const uint64_t id : page.ids) EXPECT_TRUE(ids.insert(id).second) << "again: " << id;
      incidents.insert(incidents.end(), page.incidents.begin(), page.incidents.end());
      if (!page.next) return incidents;
      // A page that says more follows is full.
      EXPECT_EQ(page.incidents.size(), static_cast<size_t>(limit)) << target;
      before = page.next;
    }
    ADD_FAILURE() << query << ": no last page";
    return incidents;
  }

  k4fieldlog::testkit::SqliteK4comm db_;
  fieldindex::IncidentIndex index_{{.clock_interval = std::chrono::milliseconds(0)}};
  std::unique_ptr<Served> served_;
};

TEST_F(IncidentsApiTest, EveryFilterWalkedPageByPageGivesEachIncidentOnceNewestFirst) {
  using Expected = std::vector<std::string>;
  const struct {
    const char* query;
    Expected incidents;
  } cases[] = {
      {"",
       {kFieldSilent21, kPoorRadio21, kLinkLost12, kPoorRadio11, kFieldSilent11, kLowBattery11,
        kLinkLost11Red2, kLinkLost11Red1}},
      {"kind=linkLost", {kLinkLost12, kLinkLost11Red2, kLinkLost11Red1}},
      {"kind=lowBattery", {kLowBattery11}},
      {"kind=poorRadio", {kPoorRadio21, kPoorRadio11}},
      {"kind=fieldSilent", {kFieldSilent21, kFieldSilent11}},
      {"field=1-1",
       {kPoorRadio11, kFieldSilent11, kLowBattery11, kLinkLost11Red2, kLinkLost11Red1}},
      {"field=2-1", {kFieldSilent21, kPoorRadio21}},
      {"field=1-3", {}},
      {"team=11A", {kLinkLost12, kLinkLost11Red1}},
      {"team=22B", {kLowBattery11, kLinkLost11Red2}},
      {"team=11", {}},
      {"since=2026-12-18+10:00:06",
       {kFieldSilent21, kPoorRadio21, kLinkLost12, kPoorRadio11, kFieldSilent11}},
      {"until=2026-12-18T10:00:04", {kLowBattery11, kLinkLost11Red2, kLinkLost11Red1}},
      {"since=2026-12-18+10&until=2026-12-18+10",
       {kLinkLost12, kPoorRadio11, kFieldSilent11, kLowBattery11, kLinkLost11Red2,
        kLinkLost11Red1}},
      {"since=2026-12-19", {}},
      {"ongoing=1", {kLinkLost12, kPoorRadio11}},
      {"ongoing=1&kind=poorRadio", {kPoorRadio11}},
      {"kind=linkLost&field=1-1&team=11A", {kLinkLost11Red1}},
  };
  for (const auto& c : cases) {
    for (const int limit : {1, 3, 1000}) {
      SCOPED_TRACE(std::string(c.query) + " by " + std::to_string(limit));
      EXPECT_EQ(Walk(c.query, limit), c.incidents);
    }
  }
}

TEST_F(IncidentsApiTest, TheNextCursorTakesUpWhereThePageEnded) {
  const Page first = ReadPage(served_->Get("/api/incidents?limit=7").body);
  ASSERT_EQ(first.incidents.size(), 7u);
  ASSERT_TRUE(first.next);
  // Two incidents started at the same report: the cursor tells them apart.
  EXPECT_EQ(first.incidents.back(), kLinkLost11Red2);
  const Page rest = ReadPage(served_->Get("/api/incidents?before=" + *first.next).body);
  EXPECT_EQ(rest.incidents, std::vector<std::string>{kLinkLost11Red1});
  EXPECT_EQ(rest.next, std::nullopt);
  // The cursor is the index's own: it names the last incident of the page.
  const std::optional<fieldindex::IncidentPage> page = index_.List({}, 7, std::nullopt);
  ASSERT_TRUE(page && page->next);
  EXPECT_EQ(*first.next, CursorText(*page->next));
  EXPECT_EQ(page->next->id, first.ids.back());
}

TEST_F(IncidentsApiTest, ABadValueAnswers400SayingWhatAndWhichValue) {
  const struct {
    const char* query;
    const char* error;
  } cases[] = {
      {"limit=0", R"(limit must be a whole number from 1 to 1000, not "0")"},
      {"before=abc", R"(before must be the next cursor of an earlier page, not "abc")"},
      {"before=1797588672345.7.1",
       R"(before must be the next cursor of an earlier page, not "1797588672345.7.1")"},
      {"before=01797588672345.7",
       R"(before must be the next cursor of an earlier page, not "01797588672345.7")"},
      {"kind=noLink",
       R"(kind "noLink" is a station's state, not a kind of incident: want one of linkLost, )"
       "lowBattery, poorRadio, fieldSilent"},
      {"kind=silent",
       R"(kind must be one of linkLost, lowBattery, poorRadio, fieldSilent, not "silent")"},
      {"field=1-2-3",
       R"(field must be a field set and field as S-F, each from 0 to 255 (like 1-2), not "1-2-3")"},
      {"team=1234567890123456789012345678901",
       R"(team must be a team's name, at most 30 bytes, not "1234567890123456789012345678901")"},
      {"since=10:00",
       R"(bad since "10:00": want a date and time like 2026-12-17 10:05:00.000, or its start )"
       "up to the year, month, day, hour, minute or second"},
      {"until=2026-1",
       R"(bad until "2026-1": want a date and time like 2026-12-17 10:05:00.000, or its start )"
       "up to the year, month, day, hour, minute or second"},
      {"ongoing=true", R"(ongoing must be 1 (only incidents still going on) or 0, not "true")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply reply = served_->Get(std::string("/api/incidents?") + c.query);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.headers["Content-Type"], http::kJsonContentType);
    EXPECT_EQ(reply.body, http::ErrorJson(c.error));
  }
}

// 503 with field logging off, while the index is first read and after a
// read that failed; each but the first says when to ask again.
TEST(IncidentsApiNotServing, Answers503UntilTheIndexIsReady) {
  {
    Served off(nullptr);
    const Reply reply = off.Get("/api/incidents");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, http::ErrorJson("field logging is off: there are no incidents"));
  }
  {
    // Never built: as if its read had not ended yet.
    const fieldindex::IncidentIndex index({.clock_interval = std::chrono::milliseconds(0)});
    Served reading(&index);
    const Reply reply = reading.Get("/api/incidents?kind=linkLost");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, http::ErrorJson("the incident list is not ready yet: the field log is "
                                          "still being read"));
    EXPECT_GE(std::stoi(std::string(reply.headers["Retry-After"])), 1) << reply.body;
    // A bad value is still told as such.
    EXPECT_EQ(reading.Get("/api/incidents?kind=noLink").status, 400);
  }
  {
    k4fieldlog::testkit::SqliteK4comm db;
    ASSERT_TRUE(db.Exec("DROP TABLE k4comm"));
    fieldindex::IncidentIndex index({.clock_interval = std::chrono::milliseconds(0)});
    index.Build(db.database());
    index.WaitBuilt();
    ASSERT_FALSE(index.ready());
    Served failed(&index);
    const Reply reply = failed.Get("/api/incidents");
    EXPECT_EQ(reply.status, 503);
    const int retry_after = std::stoi(std::string(reply.headers["Retry-After"]));
    EXPECT_GE(retry_after, 1);
    EXPECT_TRUE(reply.body.starts_with(
        R"({"error":"the incident list is not ready: reading the field log failed ()"))
        << reply.body;
    EXPECT_TRUE(reply.body.ends_with("); it is read again in " + std::to_string(retry_after) +
                                     R"( s","retryAfter":)" + std::to_string(retry_after) + "}"))
        << reply.body;
  }
}

}  // namespace
}  // namespace incidents
