// The field log as the server runs it: datagrams over real UDP, rows in a
// real SQLite file, pages and exports from the real HTTP server and router.
// The rendering details are the library's own tests; these prove the wiring
// and the headers.
#include "kestrand/k4fieldlog/field_log_server.h"

#include "kestrand/fieldindex/field_indexes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrand/http/server.h"
#include "kestrand/k4fieldlog/csv_writer.h"
#include "kestrand/k4fieldlog/export_record.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "kestrand/routes/route_table.h"
#include "testing/http_client.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"

namespace k4fieldlog {
namespace {

using testkit::DatagramParts;
using testkit::EncodeReport;
using testkit::MakeDatagram;
using testlib::Reply;
using testlib::WaitUntil;

constexpr char kForm[] = "application/x-www-form-urlencoded";

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A report in which just the first team's name and battery and the match timer are set. The name
// loop stops at the terminator or at the end of the fixed-size field, whichever comes first, so a
// longer name is cut.
k4field::SystemStatus Report(const char* team0_name, uint32_t timer_ms = 0) {
  k4field::SystemStatus status;
  for (size_t i = 0; i < status.TeamStatus[0].TeamName.bytes.size() && team0_name[i]; ++i) {
    status.TeamStatus[0].TeamName.bytes[i] = static_cast<uint8_t>(team0_name[i]);
  }
  status.TeamStatus[0].BatteryLevel = 87;
  status.FieldMatchTimer = timer_ms;
  return status;
}

// Runs the whole chain in one process: the sender's datagrams go through the receiver into the
// status table and the database, and Fetch reads them back through the HTTP server and the router.
// SetUp and TearDown handle the order in which the parts start and end, because they hold
// references to one another.
class FieldLogServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the receiver's console lines, which keeps them out of the test output; a tmpfile is
    // removed when it is closed.
    console_ = std::tmpfile();
    ReceiverOptions options;
    options.console = console_;
    // Made before the field log, which is given their listeners and stretches and needs both for
    // its whole life.
    indexes_ = std::make_unique<fieldindex::FieldIndexes>();
    indexes_->Build(db_.database());
    options.listeners = indexes_->listeners();
    Result<std::unique_ptr<FieldLogServer>> made =
        FieldLogServer::New(db_.database(), options, indexes_->stretches());
    ASSERT_TRUE(made.ok()) << made.error();
    field_log_ = std::move(made).value();
    const kestrand::Status receiving = field_log_->StartReceiver();
    ASSERT_TRUE(receiving.ok()) << receiving.error();
    ASSERT_TRUE(
        routes::Mount(router_, routes::Feature::kFieldLog, {.field_log = field_log_.get()}).ok());
    server_ = std::make_unique<http::Server>(
        [this](http::ResponseWriter& w, const http::Request& r) { router_.Serve(w, r); });
    // Port 0 lets the system choose a free one; Fetch asks the server which it got.
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
    // The port is asked of the receiver once it has started, so the sender aims at the socket that
    // was really bound.
    sender_ = std::make_unique<testlib::UdpSender>(field_log_->receiver().port());
  }
  void TearDown() override {
    // Ends the users before what they use: first the HTTP server, whose requests reach the field
    // log, then the field log, whose receiver feeds the indexes and writes to the console file,
    // and then those two.
    server_->Stop();
    field_log_.reset();
    indexes_.reset();
    std::fclose(console_);
  }
  // As after a restart of the server: rows stored meanwhile are found by
  // the match directory's build.
  void Restart() {
    // The database and the router are not remade here, so the stored rows survive and SetUp mounts
    // the new field log on the same router.
    TearDown();
    SetUp();
    // An export must not start before the build has found the stored rows.
    indexes_->directory().WaitBuilt();
  }

  // Sends a status report of field `set`/`id` for match 1-2-`num`.
  void SendReport(uint8_t set, uint8_t id, const k4field::SystemStatus& status,
                  uint8_t direction = 'R', uint16_t num = 3) {
    // Parts that are not set here keep the defaults of DatagramParts. The direction is a parameter
    // so that a test can send the same payload as something other than a status report.
    DatagramParts parts;
    parts.direction = direction;
    parts.field_set_id = set;
    parts.field_id = id;
    parts.match_round = 1;
    parts.match_instance = 2;
    parts.match_num = num;
    ASSERT_TRUE(sender_->Send(MakeDatagram(parts, EncodeReport(status))));
  }
  // Counts distinct fields, so a second report of a known field does not raise it. The intake
  // updates the table before its row is inserted; tests that read the database must use
  // WaitForRows instead.
  void WaitForFields(size_t count) {
    ASSERT_TRUE(WaitUntil([&] { return field_log_->log().status().Fields().size() == count; }));
  }
  // Compares for equality with the total in the table, so `count` includes rows that the export
  // under test will leave out.
  void WaitForRows(size_t count) {
    ASSERT_TRUE(WaitUntil([&] { return db_.AllRows().size() == count; }));
  }

  Reply Fetch(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& content_type = "") {
    return testlib::Fetch(server_->port(), method, target, body, content_type);
  }

  testkit::SqliteK4comm db_;
  std::FILE* console_ = nullptr;
  std::unique_ptr<fieldindex::FieldIndexes> indexes_;
  std::unique_ptr<FieldLogServer> field_log_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<http::Server> server_;
  std::unique_ptr<testlib::UdpSender> sender_;
};

// Only the two match data readers wait on the database; every other path
// below "/fields/" is a page from memory.
TEST(FieldLogServerRuns, OnlyTheMatchDataReadersLeaveTheIoThread) {
  const struct {
    const char* path;
    http::Runs runs;
  } cases[] = {
      {"/fields/", http::Runs::kOnIoThread},
      {"/fields/1/2", http::Runs::kOnIoThread},
      {"/fields/matchquery", http::Runs::kOnHandlerThread},
      {"/fields/query", http::Runs::kOnHandlerThread},
      {"/fields/matchquery/", http::Runs::kOnIoThread},
      {"/fields/query/x", http::Runs::kOnIoThread},
      {"/fields/queryx", http::Runs::kOnIoThread},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldLogServer::RunsFor(c.path), c.runs) << c.path;
}

TEST_F(FieldLogServerTest, RoutesEveryPathBelowFields) {
  const Reply empty_index = Fetch("GET", "/fields/");
  EXPECT_EQ(empty_index.status, 200);
  EXPECT_EQ(empty_index.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(empty_index.body.find("href=\"/fields/matchquery\""), std::string::npos);
  // With no field reported yet, the link to the match query is the single one below "/fields/".
  EXPECT_EQ(Count(empty_index.body, "href=\"/fields/"), 1u);

  // Two fields of one set and one of another, so that the links need both numbers to be right.
  SendReport(1, 2, Report("A"));
  SendReport(1, 3, Report("B"));
  SendReport(2, 1, Report("C"));
  WaitForFields(3);

  const Reply index = Fetch("GET", "/fields/");
  for (const char* link : {"/fields/1/2", "/fields/1/3", "/fields/2/1"}) {
    EXPECT_NE(index.body.find(std::string("href=\"") + link + "\""), std::string::npos) << link;
  }
  const Reply page = Fetch("GET", "/fields/1/2");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  // Segments read as numbers (+1 and 002 are 1 and 2), further ones ignored.
  for (const char* same : {"/fields/1/2/extra", "/fields/%2B1/002"}) {
    EXPECT_EQ(Fetch("GET", same).body, page.body) << same;
  }
  // The body tells the cases apart: the paths below "/fields/" get the field log's text, while
  // "/other" lies outside that prefix and gets the router's.
  struct NotFound {
    const char* target;
    const char* body;
  };
  for (const NotFound& c :
       {NotFound{"/fields/status", "Not found\n"},
        NotFound{"/fields/1/", "Not found\n"},  // key 256: never reported
        NotFound{"/fields/9/9", "Not found\n"}, NotFound{"/other", "404 page not found\n"}}) {
    const Reply reply = Fetch("GET", c.target);
    EXPECT_EQ(reply.status, 404) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8") << c.target;
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff") << c.target;
  }
  // The prefix without its final slash is redirected, not served.
  const Reply redirect = Fetch("GET", "/fields");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.headers["Location"], "/fields/");
}

TEST_F(FieldLogServerTest, TheFieldPageShowsTheLatestReportOfItsField) {
  // Sent in an order that differs from the expected tab order, so that tabs in order of arrival
  // would fail.
  SendReport(2, 1, Report("C"));
  SendReport(1, 3, Report("old"));
  SendReport(1, 2, Report("B"));
  SendReport(1, 3, Report("<b>new"));
  // The field count already reaches three with the third datagram, before the last one is applied,
  // so this waits for the new name's first character instead.
  ASSERT_TRUE(WaitUntil([&] {
    const std::optional<k4field::SystemStatus> record =
        field_log_->log().status().Find(MakeFieldKey(1, 3));
    return record && record->TeamStatus[0].TeamName.bytes[0] == '<';
  }));
  const Reply page = Fetch("GET", "/fields/1/3");
  ASSERT_EQ(page.status, 200);
  // The name must arrive escaped: its text is there, but no <b> element is.
  EXPECT_NE(page.body.find("&lt;b&gt;new"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>"), std::string::npos);
  EXPECT_EQ(page.body.find(">old<"), std::string::npos);
  EXPECT_NE(page.body.find("87%"), std::string::npos);
  EXPECT_EQ(Count(page.body, "background-color: #CC0000"), 2u);
  EXPECT_EQ(Count(page.body, "background-color: #0000CC"), 2u);
  // One tab is marked as current, and the next check shows that it is this field's.
  EXPECT_EQ(Count(page.body, "aria-current=\"page\""), 1u);
  EXPECT_NE(page.body.find("active\" aria-current=\"page\" href=\"/fields/1/3\""),
            std::string::npos);
  const size_t tab12 = page.body.find("href=\"/fields/1/2\">Field 2<");
  const size_t tab13 = page.body.find("href=\"/fields/1/3\">Field 3<");
  const size_t tab21 = page.body.find("href=\"/fields/2/1\">Field 1<");
  // A missing tab gives npos, the largest size_t. With tab21 known to be found, the two strict
  // comparisons also prove that the other two were found.
  ASSERT_NE(tab21, std::string::npos);
  EXPECT_LT(tab12, tab13);
  EXPECT_LT(tab13, tab21);
}

TEST_F(FieldLogServerTest, ExportsOneMatchAsCsv) {
  // The comma in the name forces quoting in the CSV, and 1001 ms must round up to 0:02.
  SendReport(1, 2, Report("1,2", 1001));
  SendReport(1, 3, Report("T13", 0));
  // This row and the next must be left out, the one for its direction and the other for its match
  // number.
  SendReport(1, 2, Report("other dir"), 'T');
  SendReport(1, 2, Report("other match"), 'R', 4);
  SendReport(1, 2, Report("again", 60000));
  WaitForRows(5);
  // Rows 0, 1 and 4 are the ones expected in the export. Row 1 belongs to another field, as the
  // export selects by match and not by field.
  const std::vector<testkit::StoredRow> stored = db_.AllRows();

  const Reply form = Fetch("GET", "/fields/matchquery?matchRound=1&matchInstance=2&matchNum=3");
  EXPECT_EQ(form.status, 200);
  EXPECT_EQ(form.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(form.body.find("<form method=\"post\">"), std::string::npos);

  // "003" is read as the number 3, which is also how it appears in the file name.
  const Reply csv =
      Fetch("POST", "/fields/matchquery", "matchRound=1&matchInstance=2&matchNum=003", kForm);
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(csv.headers["Content-Type"], "application/csv");
  EXPECT_EQ(csv.headers["Content-Disposition"], "inline; filename=\"Match1-2-3.csv\"");
  // What follows the first team's name: empty connection, flags and state, battery 87 and two
  // zeros, then three teams with nothing but zeros in their number columns.
  const std::string rest = ",,,,87,0,0,,,,,0,0,0,,,,,0,0,0,,,,,0,0,0\n";
  // The first 19 characters are the date and time to the second, without the fraction.
  auto time_of = [&](size_t row) { return stored[row].timestamp.substr(0, 19); };
  EXPECT_EQ(csv.body.substr(0, csv.body.find('\n') + 1),
            "Time,FieldTime,T1_Number,T1_Conn,T1_Flags,T1_FieldState,T1_Batt,T1_RadioQual,"
            "T1_RSSI,T2_Number,T2_Conn,T2_Flags,T2_FieldState,T2_Batt,T2_RadioQual,T2_RSSI,"
            "T3_Number,T3_Conn,T3_Flags,T3_FieldState,T3_Batt,T3_RadioQual,T3_RSSI,T4_Number,"
            "T4_Conn,T4_Flags,T4_FieldState,T4_Batt,T4_RadioQual,T4_RSSI\n");
  EXPECT_EQ(csv.body.substr(csv.body.find('\n') + 1), time_of(0) + ",0:02,\"1,2\"" + rest +
                                                          time_of(1) + ",0:00,T13" + rest +
                                                          time_of(4) + ",1:00,again" + rest);

  // A parameter that is no number fails the whole request, and the error must not be offered under
  // a CSV file name.
  const Reply bad =
      Fetch("POST", "/fields/matchquery", "matchRound=1&matchInstance=2&matchNum=x", kForm);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Invalid parameter\n");
  EXPECT_EQ(bad.headers["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(bad.headers.count("Content-Disposition"), 0u);
}

TEST_F(FieldLogServerTest, ALargeExportStreamsEveryRow) {
  // More rows than one read window and more text than the server collects
  // before it starts sending.
  constexpr int kRows = 3 * kRowWindow / 2;
  const std::vector<uint8_t> report = EncodeReport(Report("Team", 1000));
  // A single transaction spares SQLite a commit for each inserted row.
  ASSERT_TRUE(db_.Exec("BEGIN"));
  for (int i = 0; i < kRows; ++i) {
    K4commRow row;
    row.timestamp = "2024-05-06 12:00:00.000";
    row.dir = "R";
    row.match_round = row.match_instance = row.match_num = 1;
    // `report` is declared outside the loop and stays alive for every insert, as the row may just
    // point at its bytes.
    row.data = report;
    ASSERT_TRUE(db_.Insert(row));
  }
  ASSERT_TRUE(db_.Exec("COMMIT"));
  // The rows were inserted directly and passed no listener, so the match directory learns of them
  // by being built again.
  Restart();
  const Reply csv =
      Fetch("POST", "/fields/matchquery", "matchRound=1&matchInstance=1&matchNum=1", kForm);
  EXPECT_EQ(csv.status, 200);
  // The length is not announced beforehand, as the reply is sent while rows are still being read.
  EXPECT_TRUE(csv.chunked);
  EXPECT_EQ(Count(csv.body, "\n"), 1u + kRows);
  EXPECT_EQ(Count(csv.body, "2024-05-06 12:00:00,0:01,Team,,,,87,"), static_cast<size_t>(kRows));
}

TEST_F(FieldLogServerTest, DumpsMatch111) {
  // The match numbers are left at their defaults, which must be those of the one match that the
  // dump covers.
  DatagramParts parts;
  parts.direction = 'R';
  ASSERT_TRUE(sender_->Send(MakeDatagram(parts, EncodeReport(Report("Z")))));
  parts.direction = 'T';
  ASSERT_TRUE(sender_->Send(MakeDatagram(parts, {0xAB, 0x01})));
  WaitForRows(2);
  // Worked out here without HexText, so an error in that function cannot hide in the expected
  // text.
  const std::string report_hex = [] {
    std::string hex;
    for (uint8_t byte : EncodeReport(Report("Z"))) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    return hex;
  }();
  const std::string decoded = k4field::LabelledString(Report("Z"));
  struct Case {
    const char* target;
    std::string first_data;
  };
  // An empty `decode` value counts as off; "1" turns decoding on for the report, while the 'T' row
  // stays "ab01" in all three cases.
  for (const Case& c :
       {Case{"/fields/query", report_hex}, Case{"/fields/query?decode=", report_hex},
        Case{"/fields/query?decode=1", decoded}}) {
    const Reply dump = Fetch("GET", c.target);
    EXPECT_EQ(dump.status, 200) << c.target;
    EXPECT_EQ(dump.headers["Content-Type"], "text/plain; charset=utf-8") << c.target;
    const std::vector<testkit::StoredRow> stored = db_.AllRows();
    std::string expected;
    {
      // The inner block ends the writer's life before `expected` is compared, so anything it does
      // on destruction is already in the text.
      CsvWriter csv([&expected](std::string_view text) { expected += text; });
      csv.Write(kDumpHeader);
      csv.Write(std::array<std::string, 3>{stored[0].timestamp.substr(0, 19), "R", c.first_data});
      csv.Write(std::array<std::string, 3>{stored[1].timestamp.substr(0, 19), "T", "ab01"});
    }
    EXPECT_EQ(dump.body, expected) << c.target;
  }

  // The dump names no type of its own: a control byte near the start makes
  // the server's content detection call it binary.
  parts.direction = 0x01;
  ASSERT_TRUE(sender_->Send(MakeDatagram(parts, {0x00})));
  WaitForRows(3);
  const Reply binary = Fetch("GET", "/fields/query");
  EXPECT_EQ(binary.status, 200);
  EXPECT_EQ(binary.headers["Content-Type"], "application/octet-stream");
}

}  // namespace
}  // namespace k4fieldlog
