// The live field status on the real HTTP server: reports sent as datagrams
// over UDP to the real receiver, answers and event streams read over TCP.
#include "kestrand/live/live_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/http/event_stream.h"
#include "kestrand/http/server.h"
#include "kestrand/k4fieldlog/field_log_server.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/live/status_json.h"
#include "kestrand/live/testing/every_member_record.h"
#include "kestrand/routes/route_table.h"
#include "testing/event_stream_client.h"
#include "testing/http_client.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"

namespace live {
namespace {

using namespace std::chrono_literals;
using k4fieldlog::MakeFieldKey;
using k4fieldlog::testkit::DatagramParts;
using k4fieldlog::testkit::EncodeReport;
using k4fieldlog::testkit::MakeDatagram;
using k4fieldlog::testkit::SampleStatus;
using testlib::EventStreamClient;
using testlib::Reply;
using testlib::StreamEvent;
using testlib::WaitUntil;

// A record as the receiver keeps it: the reserved byte is never decoded.
k4field::SystemStatus Decoded(k4field::SystemStatus record) {
  record._ = 0;
  return record;
}

k4field::SystemStatus WithTimer(k4field::SystemStatus record, uint32_t timer_ms) {
  record.FieldMatchTimer = timer_ms;
  return record;
}

// The entry's "ageMs" value replaced by "_", for comparing whole texts.
std::string WithoutAge(const std::string& json) {
  return std::regex_replace(json, std::regex(R"("ageMs":[0-9]+)"), R"("ageMs":_)");
}

// The text an entry starts with, up to its time.
std::string EntryStart(uint8_t set, uint8_t field) {
  return "{\"fieldSet\":" + std::to_string(set) + ",\"field\":" + std::to_string(field) +
         ",\"key\":" + std::to_string(MakeFieldKey(set, field)) + ",";
}

// The text of member `key` of an entry, up to the member `next`.
std::string MemberOf(const std::string& entry, const std::string& key, const std::string& next) {
  const size_t start = entry.find("\"" + key + "\":");
  const size_t end = entry.find(",\"" + next + "\":");
  if (start == std::string::npos || end == std::string::npos) return "(no " + key + ")";
  return entry.substr(start + key.size() + 3, end - start - key.size() - 3);
}

// Four linked teams in driver control, their readings well clear of the
// thresholds, the match at `timer_ms`.
k4field::SystemStatus Playing(uint32_t timer_ms) {
  k4field::SystemStatus status;
  const char* names[] = {"1234A", "5678B", "90C", "12D"};
  for (size_t s = 0; s < k4field::kTeamCount; ++s) {
    k4field::TeamStatus& team = status.TeamStatus[s];
    team.TeamName = k4fieldlog::testkit::Name(names[s]);
    team.Status = k4field::TeamStatusFlags{0x0001};  // Connected
    team.FieldBits = k4field::FieldBits{0x20};       // DriverControl
    team.BatteryLevel = 90;
    team.RadioQuality = 200;
  }
  status.FieldMatchTimer = timer_ms;
  return status;
}

// A source of other events that the test feeds; the publisher takes what
// it holds on its next tick.
class FakeSource : public EventSource {
 public:
  void Add(int id) {
    std::lock_guard lock(mutex_);
    events_ += "event: incident\ndata: {\"id\":" + std::to_string(id) + "}\n\n";
  }
  void TakeEvents(std::string& text) override {
    std::lock_guard lock(mutex_);
    text += events_;
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::string events_;
};

// The "status" member of an entry's text.
std::string StatusOf(const std::string& entry) {
  const size_t at = entry.find(",\"status\":");
  if (at == std::string::npos || entry.back() != '}') return "(no status)";
  return entry.substr(at + 10, entry.size() - at - 11);
}

class LiveApiTest : public ::testing::Test {
 protected:
  void Start(EventHubOptions hub_options = {}, http::ServerOptions server_options = {}) {
    console_ = std::tmpfile();
    k4fieldlog::ReceiverOptions options;
    options.console = console_;
    auto made = k4fieldlog::FieldLogServer::New(db_.database(), options);
    ASSERT_TRUE(made.ok()) << made.error();
    field_log_ = std::move(made).value();
    const kestrand::Status receiving = field_log_->StartReceiver();
    ASSERT_TRUE(receiving.ok()) << receiving.error();
    ASSERT_TRUE(
        routes::Mount(router_, routes::Feature::kFieldLog, {.field_log = field_log_.get()}).ok());
    live_ = std::make_unique<LiveApi>(field_log_->log().status(), hub_options);
    ASSERT_TRUE(routes::Mount(router_, routes::Feature::kLiveApi, {.live_api = live_.get()}).ok());
    server_ = http::ServeRouter(router_, server_options);
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
    sender_ = std::make_unique<testlib::UdpSender>(field_log_->receiver().port());
  }
  void TearDown() override {
    if (server_) server_->Stop();
    live_.reset();
    field_log_.reset();
    if (console_ != nullptr) std::fclose(console_);
  }

  void SendReport(uint8_t set, uint8_t field, const k4field::SystemStatus& status,
                  uint16_t match_num = 5) {
    DatagramParts parts;
    parts.field_set_id = set;
    parts.field_id = field;
    parts.match_round = 2;
    parts.match_instance = 1;
    parts.match_num = match_num;
    ASSERT_TRUE(sender_->Send(MakeDatagram(parts, EncodeReport(status))));
  }
  // Waits until the table holds `status` for the field.
  void WaitForStatus(uint8_t set, uint8_t field, const k4field::SystemStatus& status) {
    ASSERT_TRUE(WaitUntil([&] {
      const auto record = field_log_->log().status().Find(MakeFieldKey(set, field));
      return record && *record == Decoded(status);
    }));
  }
  Reply Get(const std::string& target) { return testlib::Fetch(server_->port(), "GET", target); }
  std::unique_ptr<EventStreamClient> OpenStream(int receive_buffer = 0) {
    return std::make_unique<EventStreamClient>(server_->port(), "/api/events", receive_buffer);
  }
  // Reads the stream's head and its first blocks: the retry field, then
  // one event per field in `fields`, in that order.
  void ReadStart(EventStreamClient& client, const std::vector<std::pair<int, int>>& fields) {
    ASSERT_TRUE(client.ReadHead());
    ASSERT_EQ(client.status(), 200);
    const std::optional<StreamEvent> retry = client.Next();
    ASSERT_TRUE(retry.has_value());
    EXPECT_EQ(retry->retry, "2000");
    for (auto [set, field] : fields) {
      const std::optional<StreamEvent> event = client.Next();
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ(event->event, "status");
      EXPECT_EQ(
          event->data.rfind(EntryStart(static_cast<uint8_t>(set), static_cast<uint8_t>(field)), 0),
          0u)
          << event->data;
    }
  }

  k4fieldlog::testkit::SqliteK4comm db_;
  FakeSource source_;  // outlives the hub
  std::FILE* console_ = nullptr;
  std::unique_ptr<k4fieldlog::FieldLogServer> field_log_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<LiveApi> live_;
  std::unique_ptr<http::Server> server_;
  std::unique_ptr<testlib::UdpSender> sender_;
};

TEST_F(LiveApiTest, AnswersEveryFieldAndOneFieldWithTheWholeRecord) {
  Start();
  const Reply empty = Get("/api/fields");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.headers["Content-Type"], "application/json");
  EXPECT_EQ(empty.body, R"({"fields":[]})");

  SendReport(2, 1, SampleStatus(1));
  SendReport(1, 3, SampleStatus(2));
  SendReport(1, 2, testkit::EveryMemberSet(), 4660);
  WaitForStatus(1, 2, testkit::EveryMemberSet());
  WaitForStatus(1, 3, SampleStatus(2));
  WaitForStatus(2, 1, SampleStatus(1));
  std::vector<std::string> received;
  ASSERT_TRUE(WaitUntil([&] { return db_.AllRows().size() == 3; }));
  for (const auto& row : db_.AllRows()) received.push_back(row.timestamp);

  const Reply one = Get("/api/fields/1/2");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.headers["Content-Type"], "application/json");
  const std::string entry12 = R"({"fieldSet":1,"field":2,"key":258,"received":")" + received[2] +
                              R"(","ageMs":_,"match":{"round":2,"instance":1,"num":4660},)"
                              // Its third station is named without a link.
                              R"("problems":[[],[],["noLink"],[]],"matchRunning":false,)"
                              R"("status":)" +
                              testkit::EveryMemberSetJson() + "}";
  EXPECT_EQ(WithoutAge(one.body), entry12);

  const Reply all = Get("/api/fields");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.headers["Content-Type"], "application/json");
  // The samples' even stations are linked with low readings (seed 1: battery
  // 17 and 19, radio 23 and 25; seed 2: battery 33 and 35, radio 39 and 41),
  // the odd ones named without a link. One report each: no match runs.
  const std::string entry13 =
      R"({"fieldSet":1,"field":3,"key":259,"received":")" + received[1] +
      R"(","ageMs":_,"match":{"round":2,"instance":1,"num":5},)"
      R"("problems":[["poorRadio"],["noLink"],["poorRadio"],["noLink"]],"matchRunning":false,)"
      R"("status":)" +
      StatusJson(Decoded(SampleStatus(2))) + "}";
  const std::string entry21 =
      R"({"fieldSet":2,"field":1,"key":513,"received":")" + received[0] +
      R"(","ageMs":_,"match":{"round":2,"instance":1,"num":5},)"
      R"("problems":[["lowBattery","poorRadio"],["noLink"],["lowBattery","poorRadio"],)"
      R"(["noLink"]],"matchRunning":false,)"
      R"("status":)" +
      StatusJson(Decoded(SampleStatus(1))) + "}";
  EXPECT_EQ(WithoutAge(all.body), R"({"fields":[)" + entry12 + "," + entry13 + "," + entry21 + "]}")
      << "sorted by field set, then field";
}

TEST_F(LiveApiTest, TheAgeCountsFromTheReport) {
  Start();
  SendReport(1, 2, SampleStatus(1));
  WaitForStatus(1, 2, SampleStatus(1));
  std::this_thread::sleep_for(300ms);
  const Reply one = Get("/api/fields/1/2");
  std::smatch age;
  ASSERT_TRUE(std::regex_search(one.body, age, std::regex(R"("ageMs":([0-9]+),)"))) << one.body;
  EXPECT_GE(std::stol(age[1]), 300);
  EXPECT_LT(std::stol(age[1]), 30000);
}

TEST_F(LiveApiTest, UnknownFieldsAndMalformedPathsAreJsonErrors) {
  Start();
  SendReport(1, 2, SampleStatus(1));
  WaitForStatus(1, 2, SampleStatus(1));
  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/api/fields/1/9", 404, R"j({"error":"no status report from field 1-9"})j"},
      {"/api/fields/2/1", 404, R"j({"error":"no status report from field 2-1"})j"},
      {"/api/fields/256/1", 400, R"j({"error":"field set \"256\" is out of range (0 to 255)"})j"},
      {"/api/fields/1/x", 400, R"j({"error":"field \"x\" is not a decimal number"})j"},
      {"/api/fields/%2B1/2", 400, R"j({"error":"field set \"+1\" is not a decimal number"})j"},
      {"/api/fields/1", 404,
       R"j({"error":"no such path: /api/fields/1 (use /api/fields/<set>/<field>)"})j"},
      {"/api/fields/1/2/3", 404,
       R"j({"error":"no such path: /api/fields/1/2/3 (use /api/fields/<set>/<field>)"})j"},
  };
  for (const Case& c : cases) {
    const Reply reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.headers["Content-Type"], "application/json") << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
  EXPECT_EQ(Get("/api/fields/001/002").status, 200);
}

TEST_F(LiveApiTest, AStreamStartsWithEveryFieldThenSendsTheChanges) {
  Start();
  SendReport(2, 1, SampleStatus(1));
  SendReport(1, 2, SampleStatus(2));
  WaitForStatus(2, 1, SampleStatus(1));
  WaitForStatus(1, 2, SampleStatus(2));
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {{1, 2}, {2, 1}}));
  EXPECT_EQ(client->Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(client->Header("Cache-Control"), "no-cache");

  // A change, and a field heard for the first time.
  SendReport(1, 2, SampleStatus(3));
  std::optional<StreamEvent> event = client->Next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->event, "status");
  EXPECT_EQ(event->data.rfind(EntryStart(1, 2), 0), 0u) << event->data;
  EXPECT_EQ(StatusOf(event->data), StatusJson(Decoded(SampleStatus(3))));
  EXPECT_EQ(event->data.find('\n'), std::string::npos) << "one data line";
  SendReport(3, 3, SampleStatus(4));
  event = client->Next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->data.rfind(EntryStart(3, 3), 0), 0u) << event->data;
  EXPECT_EQ(StatusOf(event->data), StatusJson(Decoded(SampleStatus(4))));

  // What a client that connects now starts with.
  std::unique_ptr<EventStreamClient> later = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*later, {{1, 2}, {2, 1}, {3, 3}}));
}

// Many routine reports of one field (only its timer moves) within its
// interval give one event, with the last state, while a source's events go
// out beside them as they come, each once and in order; what the source
// held before any stream opened goes nowhere. Events of a field go out at
// least 100 ms apart, so however slowly the machine runs, n events of the
// burst take at least (n - 1) x 100 ms from the first report to the last
// event; on a quick run that is exactly one event.
TEST_F(LiveApiTest, RoutineReportsWithinTheIntervalGiveOneEventBesideTheSourcesEvents) {
  Start();
  live_->hub().AddSource(&source_);
  source_.Add(0);  // nobody listens yet
  SendReport(1, 2, WithTimer(SampleStatus(1), 0));
  WaitForStatus(1, 2, WithTimer(SampleStatus(1), 0));
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {{1, 2}}));

  source_.Add(1);
  constexpr uint32_t kReports = 50;
  const auto first_sent = std::chrono::steady_clock::now();
  for (uint32_t timer = 1; timer <= kReports; ++timer) {
    SendReport(1, 2, WithTimer(SampleStatus(1), timer));
  }
  source_.Add(2);
  const k4field::SystemStatus last = WithTimer(SampleStatus(1), kReports);
  size_t burst_events = 0;
  std::vector<std::string> others;
  std::optional<StreamEvent> last_status;
  while (!last_status || others.size() < 2) {
    const std::optional<StreamEvent> event = client->Next();
    ASSERT_TRUE(event.has_value()) << "the last state or an incident never came";
    if (event->event != "status") {
      others.push_back(event->event + " " + event->data);
      continue;
    }
    // A repeat of the state before the burst (its report's mark may come
    // after the stream took its first events) is not part of the burst.
    if (event->data.find("\"FieldMatchTimer\":0}") == std::string::npos) ++burst_events;
    if (StatusOf(event->data) == StatusJson(Decoded(last))) last_status = event;
  }
  EXPECT_EQ(others, (std::vector<std::string>{R"(incident {"id":1})", R"(incident {"id":2})"}));
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(last_status->read_at - first_sent)
          .count();
  EXPECT_GE(burst_events, 1u);
  EXPECT_LE(static_cast<int64_t>(burst_events - 1) * 100, took_ms)
      << burst_events << " events of one field in " << took_ms << " ms";
  // Nothing follows.
  EXPECT_FALSE(client->Next(500ms).has_value());
}

// A change that must be seen at once (a team's link, its problem states,
// its mode, the team itself) goes out as soon as the receiver takes it,
// though the field's last event went out just now and the publisher's tick
// is long; a routine report before it (the timer, a reading that crosses no
// threshold) gets no event of its own, and one after it waits for the
// field's interval. Each event carries the stations' states.
TEST_F(LiveApiTest, AnUrgentChangeGoesOutAtOnceARoutineOneWaitsForTheInterval) {
  EventHubOptions options;
  options.tick = 5s;
  options.field_interval = 5s;
  Start(options);
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {}));
  uint32_t timer = 1000;
  k4field::SystemStatus status = Playing(timer);
  SendReport(1, 1, status);  // its teams arrive: urgent too
  std::optional<StreamEvent> event = client->Next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(StatusOf(event->data), StatusJson(status));
  EXPECT_EQ(MemberOf(event->data, "problems", "matchRunning"), "[[],[],[],[]]");
  EXPECT_EQ(MemberOf(event->data, "matchRunning", "status"), "false") << "one report so far";

  using Change = void (*)(k4field::SystemStatus&);
  struct Step {
    const char* name;
    Change routine;
    Change urgent;
    const char* problems;
  };
  const Step steps[] = {
      {"link drop", [](k4field::SystemStatus&) {},
       [](k4field::SystemStatus& s) { s.TeamStatus[0].Status = k4field::TeamStatusFlags{0}; },
       R"([["noLink"],[],[],[]])"},
      {"low battery", [](k4field::SystemStatus& s) { s.TeamStatus[1].BatteryLevel = 20; },
       [](k4field::SystemStatus& s) { s.TeamStatus[2].BatteryLevel = 19; },
       R"([["noLink"],[],["lowBattery"],[]])"},
      {"poor radio", [](k4field::SystemStatus& s) { s.TeamStatus[3].RadioQuality = 50; },
       [](k4field::SystemStatus& s) { s.TeamStatus[3].RadioQuality = 49; },
       R"([["noLink"],[],["lowBattery"],["poorRadio"]])"},
      {"mode", [](k4field::SystemStatus&) {},
       [](k4field::SystemStatus& s) { s.TeamStatus[1].FieldBits = k4field::FieldBits{0x28}; },
       R"([["noLink"],[],["lowBattery"],["poorRadio"]])"},
      {"team leaves", [](k4field::SystemStatus&) {},
       [](k4field::SystemStatus& s) { s.TeamStatus[3] = k4field::TeamStatus{}; },
       R"([["noLink"],[],["lowBattery"],[]])"},
      {"link back", [](k4field::SystemStatus&) {},
       [](k4field::SystemStatus& s) { s.TeamStatus[0].Status = k4field::TeamStatusFlags{1}; },
       R"([[],[],["lowBattery"],[]])"},
  };
  for (const Step& step : steps) {
    step.routine(status);
    status.FieldMatchTimer = timer += 50;
    SendReport(1, 1, status);
    step.urgent(status);
    status.FieldMatchTimer = timer += 50;
    SendReport(1, 1, status);
    event = client->Next();
    ASSERT_TRUE(event.has_value()) << step.name;
    EXPECT_EQ(StatusOf(event->data), StatusJson(status)) << step.name;
    EXPECT_EQ(MemberOf(event->data, "problems", "matchRunning"), step.problems) << step.name;
    EXPECT_EQ(MemberOf(event->data, "matchRunning", "status"), "true") << step.name;
  }

  status.FieldMatchTimer = timer += 50;
  SendReport(1, 1, status);
  EXPECT_FALSE(client->Next(1s).has_value()) << "a routine report inside the interval";
  event = client->Next();
  ASSERT_TRUE(event.has_value()) << "the routine report after the interval";
  EXPECT_EQ(StatusOf(event->data), StatusJson(status));
}

TEST_F(LiveApiTest, FieldsAreCoalescedEachOnItsOwn) {
  Start();
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {}));
  // Two fields reporting back to back: each field's last state arrives.
  for (uint32_t timer = 1; timer <= 20; ++timer) {
    SendReport(1, 1, WithTimer(SampleStatus(1), timer));
    SendReport(1, 2, WithTimer(SampleStatus(2), timer));
  }
  bool last11 = false;
  bool last12 = false;
  while (!last11 || !last12) {
    const std::optional<StreamEvent> event = client->Next();
    ASSERT_TRUE(event.has_value()) << last11 << last12;
    const std::string status = StatusOf(event->data);
    if (status == StatusJson(Decoded(WithTimer(SampleStatus(1), 20)))) last11 = true;
    if (status == StatusJson(Decoded(WithTimer(SampleStatus(2), 20)))) last12 = true;
  }
}

// A field inside its interval holds back only its own reports: another
// field's change goes out at once, ahead of the held one, which follows as
// its latest state once its own interval has passed. Were the interval
// shared, both would go out in the same tick, the lower key (1-1) first.
TEST_F(LiveApiTest, OneFieldsIntervalHoldsBackNoOtherField) {
  EventHubOptions options;
  options.field_interval = 2s;  // far longer than a tick, however loaded
  Start(options);
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {}));
  SendReport(1, 1, WithTimer(SampleStatus(1), 1));
  std::optional<StreamEvent> event = client->Next();
  ASSERT_TRUE(event.has_value());
  ASSERT_EQ(StatusOf(event->data), StatusJson(Decoded(WithTimer(SampleStatus(1), 1))));

  SendReport(1, 1, WithTimer(SampleStatus(1), 2));
  SendReport(1, 1, WithTimer(SampleStatus(1), 3));
  SendReport(1, 2, WithTimer(SampleStatus(2), 1));
  const std::vector<std::pair<std::string, k4field::SystemStatus>> expected = {
      {EntryStart(1, 2), WithTimer(SampleStatus(2), 1)},
      {EntryStart(1, 1), WithTimer(SampleStatus(1), 3)},
  };
  for (const auto& [start, status] : expected) {
    event = client->Next();
    ASSERT_TRUE(event.has_value()) << start;
    EXPECT_EQ(event->data.rfind(start, 0), 0u) << event->data;
    EXPECT_EQ(StatusOf(event->data), StatusJson(Decoded(status))) << start;
  }
}

TEST_F(LiveApiTest, AQuietStreamGetsKeepaliveComments) {
  EventHubOptions options;
  options.keepalive = 200ms;
  Start(options);
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {}));
  for (int i = 0; i < 2; ++i) {
    const std::optional<StreamEvent> comment = client->Next();
    ASSERT_TRUE(comment.has_value());
    EXPECT_EQ(comment->comment, "keepalive");
    EXPECT_EQ(comment->event, "");
    EXPECT_EQ(comment->data, "");
  }
}

// A client that does not read fills its socket and then its buffer on the
// server, and is cut off; the client beside it gets every event meanwhile
// and after.
TEST_F(LiveApiTest, AClientThatDoesNotReadIsCutOffAndTheOthersGoOn) {
  http::ServerOptions server_options;
  server_options.stream_buffer_bytes = 16 * 1024;
  Start({}, server_options);
  constexpr int kSmallReceiveBuffer = 4096;
  std::unique_ptr<EventStreamClient> stalled = OpenStream(kSmallReceiveBuffer);
  std::unique_ptr<EventStreamClient> reader = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*reader, {}));
  ASSERT_TRUE(WaitUntil([&] { return live_->hub().open_streams() == 2; }));

  // The reader reads on its own thread until the marker's state arrives.
  const k4field::SystemStatus marker = WithTimer(SampleStatus(9), 999999);
  std::atomic<bool> marker_seen{false};
  std::thread reading([&] {
    while (std::optional<StreamEvent> event = reader->Next()) {
      if (StatusOf(event->data) == StatusJson(Decoded(marker))) {
        marker_seen = true;
        return;
      }
    }
  });
  // Rounds of reports from 60 fields, about 100 KiB of events each, until the
  // hub has let the stalled client go.
  uint32_t round = 0;
  const bool cut_off = WaitUntil(
                           [&] {
                             ++round;
                             for (uint8_t field = 1; field <= 60; ++field) {
                               SendReport(1, field, WithTimer(SampleStatus(field), round));
                             }
                             return live_->hub().open_streams() == 1;
                           },
                           std::chrono::seconds(60))
                           .has_value();
  EXPECT_TRUE(cut_off) << "after " << round << " rounds";
  SendReport(9, 9, marker);
  reading.join();
  EXPECT_TRUE(marker_seen.load()) << "the reading client was held up";
  EXPECT_TRUE(stalled->ReadToEnd()) << "the server closes the stalled connection";
}

TEST_F(LiveApiTest, StreamsOverTheCapAreRefusedWith503) {
  EventHubOptions options;
  options.max_streams = 2;
  http::ServerOptions server_options;
  server_options.handler_threads = 1;
  Start(options, server_options);
  std::unique_ptr<EventStreamClient> first = OpenStream();
  std::unique_ptr<EventStreamClient> second = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*first, {}));
  ASSERT_NO_FATAL_FAILURE(ReadStart(*second, {}));

  std::unique_ptr<EventStreamClient> over = OpenStream();
  ASSERT_TRUE(over->ReadHead());
  EXPECT_EQ(over->status(), 503);
  EXPECT_EQ(over->Header("Content-Type"), "application/json");
  EXPECT_EQ(over->Body().value_or("(no body)"),
            R"({"error":"too many event streams open (at most 2); try again later"})");

  // Open streams hold no handler thread: the one there is still serves.
  EXPECT_EQ(Get("/fields/matchquery").status, 200);

  // A client that leaves makes room.
  first.reset();
  ASSERT_TRUE(WaitUntil([&] { return live_->hub().open_streams() == 1; }));
  std::unique_ptr<EventStreamClient> again = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*again, {}));
}

// One address holds at most its own share: the next stream from it is
// refused with 429, another address still gets one, and a stream that ends
// gives its address's slot back.
TEST_F(LiveApiTest, StreamsFromOneAddressOverItsCapAreRefusedWith429) {
  EventHubOptions options;
  options.max_streams_per_address = 2;
  Start(options);
  std::unique_ptr<EventStreamClient> first = OpenStream();
  std::unique_ptr<EventStreamClient> second = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*first, {}));
  ASSERT_NO_FATAL_FAILURE(ReadStart(*second, {}));

  std::unique_ptr<EventStreamClient> over = OpenStream();
  ASSERT_TRUE(over->ReadHead());
  EXPECT_EQ(over->status(), 429);
  EXPECT_EQ(over->Header("Retry-After"), std::to_string(http::kStreamRetryAfterSeconds));
  EXPECT_EQ(over->Header("Content-Type"), "application/json");
  EXPECT_EQ(over->Body().value_or("(no body)"),
            R"({"error":"too many event streams open from 127.0.0.1 (at most 2 per address); )"
            R"(try again later"})");

  EventStreamClient elsewhere(server_->port(), "/api/events", 0, "127.0.0.2");
  ASSERT_NO_FATAL_FAILURE(ReadStart(elsewhere, {}));

  first.reset();
  ASSERT_TRUE(WaitUntil([&] { return live_->hub().open_streams() == 2; }));
  std::unique_ptr<EventStreamClient> again = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*again, {}));
}

TEST_F(LiveApiTest, StreamsEndWhenTheHubGoes) {
  Start();
  std::unique_ptr<EventStreamClient> client = OpenStream();
  ASSERT_NO_FATAL_FAILURE(ReadStart(*client, {}));
  ASSERT_TRUE(WaitUntil([&] { return live_->hub().open_streams() == 1; }));
  live_.reset();  // the server still runs; nothing asks for the live paths again
  EXPECT_TRUE(client->ReadToEnd());
}

}  // namespace
}  // namespace live
