// End-to-end test of "/metrics" on the kestrand binary: traffic of every
// kind (GELF in each form and broken in each way, field datagrams good and
// bad, pages, an event stream), then a scrape whose counters moved by
// exactly what was sent and which promtool accepts; and "/api/summary",
// whose counts follow known traffic and whose intake is the scrape's. Runs
// in a network namespace of its own (in_netns.sh), so the fixed ports are
// free.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/ports.h"
#include "testing/event_stream_client.h"
#include "testing/gelf_datagrams.h"
#include "testing/http_client.h"
#include "testing/kestrand_process.h"
#include "testing/process_environment.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"
#include "tests/kestrand/e2e_paths.h"

namespace kestrand::e2e {
namespace {

using namespace std::chrono_literals;
using testlib::WaitUntil;

// "name{labels}" to value, from one scrape.
using Samples = std::map<std::string, double>;

Samples Parse(const std::string& text) {
  Samples samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

void SendGelf(const std::string& datagram) { testlib::UdpSender(kGelfPort).Send(datagram); }

void SendField(const std::vector<uint8_t>& datagram) {
  testlib::UdpSender(kFieldPort).Send(std::string(datagram.begin(), datagram.end()));
}

std::vector<uint8_t> FieldDatagram(uint8_t direction, uint8_t field_id) {
  k4fieldlog::testkit::DatagramParts parts;
  parts.direction = direction;
  parts.field_set_id = 1;
  parts.field_id = field_id;
  return k4fieldlog::testkit::MakeDatagram(
      parts, k4fieldlog::testkit::EncodeReport(k4fieldlog::testkit::SampleStatus(field_id)));
}

// Runs promtool on `text`; its exit status and what it printed.
std::pair<int, std::string> Promtool(const std::string& text, const std::string& folder) {
  const std::string input = folder + "/scrape.txt";
  const std::string output = folder + "/promtool.txt";
  FILE* file = std::fopen(input.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  const std::string command =
      std::string(kPromtool) + " check metrics <" + input + " >" + output + " 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testlib::ReadFile(output)};
}

class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process_ = std::make_unique<testlib::KestrandProcess>(
        kKestrandBinary, std::vector<std::string>{"-file", dir_.File("app.log")}, dir_.path(),
        testlib::EndToEndEnvironment(dir_.File("home")));
    ASSERT_TRUE(process_->WaitForStderr("K4 log:")) << process_->Stderr();
    // The GELF receiver is bound once a probe shows on the console.
    ASSERT_TRUE(WaitUntil([&] {
      SendGelf(R"({"short_message":"probe"})");
      return process_->WaitForStdout(" probe\n", 1s);
    })) << process_->Stderr();
  }

  Samples Scrape() {
    testlib::Reply reply = testlib::Fetch(kHttpPort, "GET", "/metrics");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; version=0.0.4; charset=utf-8");
    last_scrape_ = reply.body;
    return Parse(reply.body);
  }

  // Scrapes until `settled` holds for the scrape (counters move a moment
  // after what they count: rows once committed, drops once a worker has
  // decoded). The last scrape, and whether it settled.
  template <typename Settled>
  std::pair<Samples, bool> ScrapeUntil(Settled settled) {
    Samples now;
    const bool seen = WaitUntil([&] {
                        now = Scrape();
                        return settled(now);
                      }).has_value();
    return {now, seen};
  }

  static double at(const Samples& samples, const std::string& series) {
    const auto found = samples.find(series);
    return found == samples.end() ? 0 : found->second;
  }

  testlib::TempDir dir_;
  std::unique_ptr<testlib::KestrandProcess> process_;
  std::string last_scrape_;
};

TEST_F(MetricsTest, CountersMoveByWhatWasSentAndPromtoolAcceptsTheScrape) {
  // Probes may still be arriving: settle before the baseline.
  ASSERT_TRUE(WaitUntil([&] {
    const Samples a = Scrape();
    std::this_thread::sleep_for(300ms);
    return Scrape()["kestrand_gelf_messages_stored_total"] ==
           a.at("kestrand_gelf_messages_stored_total");
  })) << "the probes never stopped arriving: "
      << last_scrape_;
  const Samples before = Scrape();

  // GELF: 12 messages in every form, in 8 + 2 + 1 + 3 = 14 datagrams.
  const std::string message = R"({"short_message":"counted","host":"h1","level":3})";
  for (int i = 0; i < 8; ++i) SendGelf(message);
  for (int i = 0; i < 2; ++i) SendGelf(testlib::Gzip(message));
  SendGelf(testlib::Zlib(message));
  for (const std::string& chunk : testlib::SplitIntoChunks(7, message, 3)) SendGelf(chunk);
  // Dropped: 2 corrupt gzip, 3 bad chunks, 1 chunk set over the chunk limit.
  for (int i = 0; i < 2; ++i) SendGelf(std::string("\x1f\x8b\x08\x00garbage", 11));
  for (int i = 0; i < 3; ++i) SendGelf(testlib::Chunk(100 + i, 3, 2, "x"));
  SendGelf(testlib::Chunk(200, 0, 200, "x"));
  // Field: 4 status reports from 2 fields, 2 other datagrams, 3 with a bad
  // magic, 2 whose header length is past their end.
  for (uint8_t i = 0; i < 4; ++i) SendField(FieldDatagram('R', 1 + i % 2));
  for (int i = 0; i < 2; ++i) SendField(FieldDatagram('S', 1));
  for (int i = 0; i < 3; ++i) SendField({'N', 'O', 'P', 'E', 12, 'R', 1, 1, 1, 1, 1, 0});
  std::vector<uint8_t> short_payload = FieldDatagram('R', 1);
  short_payload[4] = 200;
  for (int i = 0; i < 2; ++i) SendField(short_payload);
  // HTTP: a page, a miss, a redirect; and a live stream held open.
  EXPECT_EQ(testlib::Fetch(kHttpPort, "GET", "/").status, 200);
  EXPECT_EQ(testlib::Fetch(kHttpPort, "GET", "/nothing").status, 404);
  EXPECT_EQ(testlib::Fetch(kHttpPort, "GET", "/static").status, 301);
  testlib::EventStreamClient stream(kHttpPort, "/api/events");
  ASSERT_TRUE(stream.ReadHead());
  testlib::EventStreamClient log_stream(kHttpPort, "/logs/events?level=3");
  ASSERT_TRUE(log_stream.ReadHead());
  EXPECT_EQ(testlib::Fetch(kHttpPort, "GET", "/api/logs?level=9").status, 400);

  const std::map<std::string, double> expected = {
      {"kestrand_gelf_datagrams_received_total", 14 + 6},
      {"kestrand_gelf_messages_stored_total", 12},
      {"kestrand_rows_stored_total{database=\"application_log\"}", 12},
      {"kestrand_gelf_messages_dropped_total{reason=\"decompression\"}", 2},
      {"kestrand_gelf_messages_dropped_total{reason=\"chunk_error\"}", 3},
      {"kestrand_gelf_messages_dropped_total{reason=\"over_limit\"}", 1},
      {"kestrand_gelf_messages_dropped_total{reason=\"chunk_set_expired\"}", 0},
      {"kestrand_gelf_messages_dropped_total{reason=\"chunk_set_evicted\"}", 0},
      {"kestrand_field_datagrams_received_total{direction=\"status_report\"}", 4},
      {"kestrand_field_datagrams_received_total{direction=\"other\"}", 2},
      {"kestrand_field_datagrams_dropped_total{reason=\"bad_magic\"}", 3},
      {"kestrand_field_datagrams_dropped_total{reason=\"bad_header_length\"}", 2},
      {"kestrand_rows_stored_total{database=\"field_log\"}", 6},
      {"kestrand_insert_errors_total{database=\"application_log\"}", 0},
      {"kestrand_insert_errors_total{database=\"field_log\"}", 0},
      {"kestrand_http_requests_total{route_group=\"home\",status_class=\"2xx\"}", 1},
      {"kestrand_http_requests_total{route_group=\"other\",status_class=\"4xx\"}", 1},
      {"kestrand_http_requests_total{route_group=\"other\",status_class=\"3xx\"}", 1},
      {"kestrand_http_requests_total{route_group=\"api\",status_class=\"2xx\"}", 1},
      {"kestrand_http_requests_total{route_group=\"api\",status_class=\"4xx\"}", 1},
      {"kestrand_http_requests_total{route_group=\"logs\",status_class=\"2xx\"}", 1},
  };
  const auto moved_in = [&](const Samples& now, const std::string& series) {
    return at(now, series) - at(before, series);
  };
  const auto every_count_moved = [&](const Samples& now) {
    for (const auto& [series, delta] : expected) {
      if (moved_in(now, series) != delta) return false;
    }
    // The commit histograms and the match directory follow the commits.
    return moved_in(now, "kestrand_rows_per_commit_sum{intake=\"gelf\"}") ==
               moved_in(now, "kestrand_rows_stored_total{database=\"application_log\"}") &&
           moved_in(now, "kestrand_rows_per_commit_sum{intake=\"field\"}") ==
               moved_in(now, "kestrand_rows_stored_total{database=\"field_log\"}") &&
           at(now, "kestrand_match_directory_matches") == 1;
  };
  // Wait for the counts, then compare: a count that never gets there, or
  // overshoots, fails below with its series named.
  const std::pair<Samples, bool> scraped = ScrapeUntil(every_count_moved);
  const Samples& after = scraped.first;
  EXPECT_TRUE(scraped.second) << "the counters never reached what was sent:\n" << last_scrape_;
  const auto moved = [&](const std::string& series) { return moved_in(after, series); };
  for (const auto& [series, delta] : expected) EXPECT_EQ(moved(series), delta) << series;
  // Each committed row went through one COMMIT of its intake.
  for (const char* intake : {"gelf", "field"}) {
    const std::string labels = std::string("{intake=\"") + intake + "\"}";
    const std::string database = intake == std::string("gelf") ? "application_log" : "field_log";
    EXPECT_EQ(moved("kestrand_rows_per_commit_sum" + labels),
              moved("kestrand_rows_stored_total{database=\"" + database + "\"}"))
        << intake;
    EXPECT_GE(moved("kestrand_commit_duration_seconds_count" + labels), 1) << intake;
  }
  EXPECT_EQ(at(after, "kestrand_known_fields"), 2);
  EXPECT_EQ(at(after, "kestrand_open_event_streams{stream=\"live\"}"), 1);
  EXPECT_EQ(at(after, "kestrand_open_event_streams{stream=\"logs\"}"), 1);
  EXPECT_EQ(at(after, "kestrand_match_directory_matches"), 1);
  EXPECT_GT(at(after, "kestrand_match_directory_bytes"), 0);
  EXPECT_EQ(at(after, "kestrand_queue_depth{queue=\"application_log\"}"), 0);
  // One series of each incident kind, none of the wall's noLink state.
  for (const char* kind : {"linkLost", "lowBattery", "poorRadio", "fieldSilent"}) {
    for (const char* family : {"kestrand_incidents_total", "kestrand_incidents_ongoing"}) {
      const std::string series = std::string(family) + "{kind=\"" + kind + "\"}";
      EXPECT_EQ(after.count(series), 1u) << series;
    }
  }
  EXPECT_EQ(last_scrape_.find("kind=\"noLink\""), std::string::npos);

  const auto [status, printed] = Promtool(last_scrape_, dir_.path());
  EXPECT_EQ(status, 0) << printed << "\n" << last_scrape_;
}

// GELF error rows stamped now, an hour or more ago and not at all, one
// field datagram of each fate: the summary counts what falls in its bounds,
// and its intake is the scrape's to the message.
TEST_F(MetricsTest, SummaryCountsKnownTrafficAndGivesTheScrapesIntake) {
  const std::string now = std::to_string(std::time(nullptr));
  const std::string two_hours_ago = std::to_string(std::time(nullptr) - 2 * 3600);
  // One at a time, so the newest is the last sent (the receiver's workers
  // may reorder messages that arrive together).
  const auto send_logged = [&](const std::string& json, const std::string& message) {
    SendGelf(json);
    ASSERT_TRUE(process_->WaitForStdout(" " + message + "\n")) << message;
  };
  send_logged(R"({"short_message":"err one","level":3,"timestamp":)" + now + "}", "err one");
  send_logged(R"({"short_message":"old crit","level":2,"timestamp":)" + two_hours_ago + "}",
              "old crit");
  send_logged(R"({"short_message":"warning","level":4,"timestamp":)" + now + "}", "warning");
  send_logged(R"({"short_message":"untimed","level":0})", "untimed");
  send_logged(R"({"short_message":"emerg two","level":0,"host":"h2","timestamp":)" + now + "}",
              "emerg two");
  for (int i = 0; i < 2; ++i) SendGelf(std::string("\x1f\x8b\x08\x00garbage", 11));
  SendGelf(testlib::Chunk(300, 3, 2, "x"));
  // Two fields of one match, and datagrams dropped for each reason.
  for (uint8_t i = 0; i < 3; ++i) SendField(FieldDatagram('R', 1 + i % 2));
  SendField({'N', 'O', 'P', 'E', 12, 'R', 1, 1, 1, 1, 1, 0});
  std::vector<uint8_t> short_payload = FieldDatagram('R', 1);
  short_payload[4] = 200;
  SendField(short_payload);

  rapidjson::Document summary;
  const auto fetch_summary = [&] {
    const testlib::Reply reply = testlib::Fetch(kHttpPort, "GET", "/api/summary");
    EXPECT_EQ(reply.status, 200);
    summary.Parse(reply.body.c_str());
    return !summary.HasParseError() && summary.IsObject();
  };
  // Drops and commits are counted a moment after they happen (a message
  // is on the console before its row is committed).
  const auto settled = [&] {
    return fetch_summary() && summary["intake"]["gelfDropped"].GetUint64() == 3 &&
           summary["intake"]["fieldDropped"].GetUint64() == 2 &&
           summary["intake"]["fieldStored"].GetUint64() == 3 &&
           summary["logs"]["errorsLastHour"].GetUint64() >= 2;
  };
  ASSERT_TRUE(WaitUntil(settled)) << testlib::Fetch(kHttpPort, "GET", "/api/summary").body;

  EXPECT_EQ(summary["fields"]["known"].GetUint64(), 2u);
  EXPECT_EQ(summary["fields"]["reporting"].GetUint64(), 2u);
  EXPECT_EQ(summary["matches"]["total"].GetUint64(), 1u);
  EXPECT_EQ(summary["matches"]["lastHour"].GetUint64(), 1u);
  EXPECT_TRUE(summary["matches"]["complete"].GetBool());
  const rapidjson::Value& logs = summary["logs"];
  EXPECT_EQ(logs["errorsLastHour"].GetUint64(), 2u) << "err one and emerg two";
  ASSERT_TRUE(logs["newestError"].IsObject());
  EXPECT_EQ(std::string(logs["newestError"]["message"].GetString()), "emerg two");
  EXPECT_EQ(std::string(logs["newestError"]["host"].GetString()), "h2");
  EXPECT_EQ(std::string(logs["newestError"]["levelName"].GetString()), "emerg");

  // The log viewer lists the rows counted, newest first.
  const std::string since = logs["since"].GetString();
  const testlib::Reply rows = testlib::Fetch(
      kHttpPort, "GET", "/api/logs?level=3&since=" + since.substr(0, 10) + "T" + since.substr(11));
  rapidjson::Document listed;
  listed.Parse(rows.body.c_str());
  ASSERT_TRUE(listed.IsObject()) << rows.body;
  ASSERT_EQ(listed["rows"].Size(), 2u) << rows.body;
  EXPECT_EQ(std::string(listed["rows"][0]["message"].GetString()), "emerg two");
  EXPECT_EQ(listed["rows"][0]["id"].GetInt64(), logs["newestError"]["id"].GetInt64());

  // The intake is the scrape's own: rows committed, drops over every reason.
  const Samples scrape = Scrape();
  const rapidjson::Value& intake = summary["intake"];
  double gelf_dropped = 0;
  double field_dropped = 0;
  for (const auto& [series, value] : scrape) {
    if (series.starts_with("kestrand_gelf_messages_dropped_total{")) gelf_dropped += value;
    if (series.starts_with("kestrand_field_datagrams_dropped_total{")) field_dropped += value;
  }
  EXPECT_EQ(intake["gelfStored"].GetDouble(),
            at(scrape, "kestrand_rows_stored_total{database=\"application_log\"}"));
  EXPECT_EQ(intake["gelfDropped"].GetDouble(), gelf_dropped);
  EXPECT_EQ(intake["fieldStored"].GetDouble(),
            at(scrape, "kestrand_rows_stored_total{database=\"field_log\"}"));
  EXPECT_EQ(intake["fieldDropped"].GetDouble(), field_dropped);
  // Every message sent here and the probes before it.
  EXPECT_EQ(intake["gelfStored"].GetUint64(),
            static_cast<uint64_t>(at(scrape, "kestrand_gelf_messages_stored_total")));
  EXPECT_GE(intake["gelfStored"].GetUint64(), 5u);

  // The page shows the same, and links those rows.
  const testlib::Reply home = testlib::Fetch(kHttpPort, "GET", "/");
  EXPECT_NE(home.body.find("id=\"errors-last-hour\">2<"), std::string::npos) << home.body;
  EXPECT_NE(home.body.find("id=\"fields-known\">2<"), std::string::npos) << home.body;
  EXPECT_NE(home.body.find("href=\"/logs/?level=3&amp;since="), std::string::npos) << home.body;
}

}  // namespace
}  // namespace kestrand::e2e
