/*
 * Hands requests straight to MatchQuery and Query and compares the status, headers and body that a
 * RecordingResponse collects. The fixture tests first store rows through SqliteK4comm, then let
 * the handlers read them back, so selection, decoding and CSV formatting are checked together. The
 * failure tests replace the database with a FailingSource, which delivers a chosen number of rows
 * and then an error. How much CSV text precedes that error decides the expected reply, so the row
 * counts there depend on the 4096-byte reply buffer and on the length of a record.
 */
#include "kestrand/k4fieldlog/matchquery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace k4fieldlog {
namespace {

using testkit::RecordingResponse;

// Thirty columns: two for the times, then the same seven for each of four teams. With its newline
// the line is 295 bytes, which counts towards the reply buffer in the failure tests.
const std::string kExportHeaderLine =
    "Time,FieldTime,T1_Number,T1_Conn,T1_Flags,T1_FieldState,T1_Batt,T1_RadioQual,T1_RSSI,"
    "T2_Number,T2_Conn,T2_Flags,T2_FieldState,T2_Batt,T2_RadioQual,T2_RSSI,"
    "T3_Number,T3_Conn,T3_Flags,T3_FieldState,T3_Batt,T3_RadioQual,T3_RSSI,"
    "T4_Number,T4_Conn,T4_Flags,T4_FieldState,T4_Batt,T4_RadioQual,T4_RSSI\n";

// Parsed on first use and shared by all later calls. The set is allocated and never deleted, so no
// destructor runs at exit while something might still refer to it.
const TemplateSet& Templates() {
  static const TemplateSet* set = new TemplateSet(TemplateSet::Parse(EmbeddedTemplates()).value());
  return *set;
}

http::Request Post(std::string body, std::string query = "") {
  http::Request r;
  r.method = "POST";
  r.path = "matchquery";
  r.content_type = "application/x-www-form-urlencoded";
  r.body = std::move(body);
  r.raw_query = std::move(query);
  return r;
}

// A real k4comm file with rows stored the way the receiver stores them.
class ExportTest : public ::testing::Test {
 protected:
  // A failing ASSERT_TRUE returns from Store only; the calling test is marked failed but goes on
  // with the row missing.
  void Store(const char* timestamp, const char* dir, int64_t round, int64_t instance, int64_t num,
             const std::vector<uint8_t>& payload, int64_t field_id = 1) {
    K4commRow row;
    row.timestamp = timestamp;
    row.dir = dir;
    row.fieldset_id = 1;
    row.field_id = field_id;
    row.match_round = round;
    row.match_instance = instance;
    row.match_num = num;
    row.data = payload;
    ASSERT_TRUE(db_.Insert(row));
  }

  RecordingResponse Serve(const http::Request& request) {
    RecordingResponse response;
    MatchQuery(response, request, Templates(), db_);
    return response;
  }

  // GoogleTest constructs a new fixture object for each test, so a test sees only the rows it
  // stored itself.
  testkit::SqliteK4comm db_;
};

TEST_F(ExportTest, GetAnswersTheFormPageEvenWithMatchParameters) {
  // The second query names a complete match, which shows that the method alone selects the form
  // page.
  for (const char* query : {"", "matchRound=1&matchInstance=1&matchNum=1"}) {
    SCOPED_TRACE(query);
    http::Request get;
    get.method = "GET";
    get.raw_query = query;
    const RecordingResponse r = Serve(get);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Disposition"), "(absent)");
    EXPECT_NE(r.body.find("<form method=\"post\">"), std::string::npos);
  }
}

// A match without rows is not an error: the header record is written before the read, and a read
// that yields nothing leaves it as the whole body.
TEST_F(ExportTest, NothingStoredGivesTheHeaderRecordOnly) {
  const RecordingResponse r = Serve(Post("matchRound=2&matchInstance=1&matchNum=7"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/csv");
  EXPECT_EQ(r.Header("Content-Disposition"), "inline; filename=\"Match2-1-7.csv\"");
  EXPECT_EQ(r.body, kExportHeaderLine);
}

TEST_F(ExportTest, BadParametersAnswerInvalidParameterWithoutExportHeaders) {
  // Each body fails in ReadFormNumbers. "%2B3" decodes to "+3", so a sign is refused even when it
  // arrives escaped. 18446744073709551616 is 2^64, one more than uint64_t holds; values from 2^63
  // to 2^64 - 1 do parse and take the query error path instead.
  const char* bodies[] = {
      "matchRound=1&matchInstance=1&matchNum=abc",
      "matchRound=1&matchInstance=1&matchNum=-1",
      "matchRound=1&matchInstance=1&matchNum=%2B3",
      "matchRound=1&matchInstance=1&matchNum=+5",  // "+" is a space in a form
      "matchRound=1&matchInstance=1&matchNum=%205",
      "matchRound=1&matchInstance=1",
      "matchRound=1&matchInstance=1&matchNum=",
      "matchRound=x&matchInstance=1&matchNum=1",
      "matchInstance=1&matchNum=1",
      "matchRound=1&matchInstance=1&matchNum=18446744073709551616",
      "matchRound=&matchRound=1&matchInstance=1&matchNum=1",  // the first value counts
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const RecordingResponse r = Serve(Post(body));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Invalid parameter\n");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
    // The refusal returns before SetExportHeaders runs, so an error text is not offered under a
    // CSV file name.
    EXPECT_EQ(r.Header("Content-Disposition"), "(absent)");
  }
}

// The name is built from the parsed number, not from the submitted text, so "007" becomes 7.
TEST_F(ExportTest, FileNameReadsLeadingZerosAway) {
  EXPECT_EQ(Serve(Post("matchRound=1&matchInstance=1&matchNum=007")).Header("Content-Disposition"),
            "inline; filename=\"Match1-1-7.csv\"");
}

TEST_F(ExportTest, ParametersComeFromBodyThenQuery) {
  // Body first: the body's matchNum 3 wins over the query's 4; the query
  // supplies what the body lacks.
  const RecordingResponse r = Serve(Post("matchRound=1&matchNum=3", "matchInstance=2&matchNum=4"));
  EXPECT_EQ(r.Header("Content-Disposition"), "inline; filename=\"Match1-2-3.csv\"");
  // Other methods read the query alone; HEAD is a download too.
  for (const char* method : {"DELETE", "HEAD"}) {
    // The body's 9-9-9 would appear in the file name if the body were read for these methods.
    http::Request other =
        Post("matchRound=9&matchInstance=9&matchNum=9", "matchRound=5&matchInstance=6&matchNum=7");
    other.method = method;
    EXPECT_EQ(Serve(other).Header("Content-Disposition"), "inline; filename=\"Match5-6-7.csv\"")
        << method;
  }
}

TEST_F(ExportTest, ExportsTheMatchReportsInInsertionOrder) {
  k4field::SystemStatus first;
  // The expected field time is 0:02: the started second counts in full, where plain division by
  // 1000 would give 0:01.
  first.FieldMatchTimer = 1001;
  first.TeamStatus[3].TeamName.bytes = {'T', '4', 0, 0, 0, 0, 0, 0, 0, 0};
  first.TeamStatus[3].RadioRSSI = 127;
  // The comma inside the name makes the writer quote the field, and the zero padding must not
  // reach the output.
  first.TeamStatus[0].TeamName.bytes = {'1', ',', '2', 0, 0, 0, 0, 0, 0, 0};
  first.TeamStatus[0].Status = k4field::TeamStatusFlags(0x0017);
  first.TeamStatus[0].FieldBits = k4field::FieldBits(0x40);
  first.TeamStatus[0].BrainFlags = k4field::BrainFlags(0xE0);
  first.TeamStatus[0].BatteryLevel = 87;
  first.TeamStatus[0].RadioQuality = 200;
  // As a signed byte 0xC4 is 196 - 256 = -60, the value expected in the RSSI column.
  first.TeamStatus[0].RadioRSSI = static_cast<int8_t>(0xC4);
  // Of the five rows stored here, the first, fourth and fifth are exported. The milliseconds are
  // cut off, not rounded: 56.789 is written as 56.
  Store("2024-05-06 12:34:56.789", "R", 1, 2, 3, testkit::EncodeReport(first), 1);
  Store("2024-05-06 12:34:57.000", "T", 1, 2, 3, {1, 2, 3}, 1);  // other direction
  Store("2024-05-06 12:34:57.100", "R", 1, 2, 4, testkit::EncodeReport(first), 1);  // other match
  // Ten bytes are too short for a report, which takes 122. The row is still exported, with zero
  // values and none of the 0xFF bytes showing. Its other field id shows that the export does not
  // filter by field.
  Store("2024-05-06 12:34:57.200", "R", 1, 2, 3, std::vector<uint8_t>(10, 0xFF),
        2);  // second field
  // A time text that cannot be read becomes 0001-01-01 00:00:00, and an empty payload gives the
  // same zero values as a short one. Neither drops the row.
  Store("not a time", "R", 1, 2, 3, {}, 1);

  const RecordingResponse r = Serve(Post("matchRound=1&matchInstance=2&matchNum=3"));
  EXPECT_EQ(r.status, 200);
  std::string zero_teams;
  // One comma separates the team from the preceding column, four empty columns follow, then zeros
  // for battery, radio quality and RSSI.
  for (int t = 0; t < 4; ++t) zero_teams += ",,,,,0,0,0";
  EXPECT_EQ(r.body, kExportHeaderLine +
                        "2024-05-06 12:34:56,0:02,\"1,2\",Y,VPCS,DisabledAutonDriver,87,200,-60,"
                        ",,,,0,0,0,,,,,0,0,0,T4,,,,0,0,127\n"
                        "2024-05-06 12:34:57,0:00" +
                        zero_teams + "\n" + "0001-01-01 00:00:00,0:00" + zero_teams + "\n");
}

// A source that hands over `rows_before` rows of match data, then fails
// the given way.
class FailingSource : public MatchRowSource {
 public:
  // No failure: the read succeeds after its rows.
  explicit FailingSource(std::optional<kestrand::ErrorKind> failure, size_t rows_before = 0)
      : failure_(failure), rows_before_(rows_before) {}
  // Ignores the match and passes all rows in a single chunk before reporting the failure, so the
  // handler has already formatted them when the error arrives. With no rows the callback is not
  // called at all.
  kestrand::Status ReadExportRows(const MatchKey&, const ExportChunk& chunk) override {
    if (rows_before_ > 0) {
      // The vector is a temporary that lives until the call returns, so the callback must not keep
      // the span it receives.
      chunk(std::vector<ExportRow>(rows_before_, ExportRow{"2024-01-01 00:00:00", {}}));
    }
    if (!failure_) return {};
    return kestrand::Status::Error("disk I/O error", *failure_);
  }
  // Fails whatever failure_ holds: after its rows with kRow, or at once with kQuery when there are
  // none.
  kestrand::Status ReadDumpRows(const DumpChunk& chunk) override {
    if (rows_before_ > 0) {
      chunk(std::vector<DumpRow>(rows_before_, DumpRow{"2024-01-01 00:00:00", "T", {0xAB}}));
      return kestrand::Status::Error("dump rows: disk I/O error", kestrand::ErrorKind::kRow);
    }
    return kestrand::Status::Error("dump query: no such table: k4comm",
                                   kestrand::ErrorKind::kQuery);
  }

 private:
  std::optional<kestrand::ErrorKind> failure_;
  size_t rows_before_;
};

// The export headers are set before the read starts. The error reply then replaces the content
// type, while the file name stays.
TEST(MatchQueryFailures, AnswerTheirErrorWithTheExportFileNameAndNoCsv) {
  const struct {
    kestrand::ErrorKind failure;
    std::string body;
  } cases[] = {
      {kestrand::ErrorKind::kQuery, "Query error: disk I/O error\n"},
      {kestrand::ErrorKind::kScan, "Scan error: disk I/O error\n"},
      {kestrand::ErrorKind::kRow, "Row error: disk I/O error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FailingSource source(c.failure);
    RecordingResponse r;
    MatchQuery(r, Post("matchRound=1&matchInstance=2&matchNum=3"), Templates(), source);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Disposition"), "inline; filename=\"Match1-2-3.csv\"");
  }
}

// The header's 295 bytes and two records of 65 make 425, well below 4096. Nothing has been sent,
// so Fail can discard the text and still set status 500.
TEST(MatchQueryFailures, AFailureWithinTheFirstBufferStillAnswersWithoutCsv) {
  FailingSource source(kestrand::ErrorKind::kRow, 2);  // two rows fit in the buffer
  RecordingResponse r;
  MatchQuery(r, Post("matchRound=1&matchInstance=2&matchNum=3"), Templates(), source);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Row error: disk I/O error\n");
}

// Here 295 + 200 * 65 = 13295 bytes exceed the 4096-byte buffer, so part of the CSV is sent before
// the error arrives. Fewer than about 60 rows would turn this into the case above.
TEST(MatchQueryFailures, AFailureAfterCsvTextWentOutEndsTheCsvWithTheError) {
  // Once text has left the buffer, the status has gone out with it.
  FailingSource source(kestrand::ErrorKind::kRow, 200);
  RecordingResponse r;
  MatchQuery(r, Post("matchRound=1&matchInstance=2&matchNum=3"), Templates(), source);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/csv");
  EXPECT_EQ(r.body.rfind(kExportHeaderLine, 0), 0u);
  const std::string row = "2024-01-01 00:00:00,0:00,,,,,0,0,0,,,,,0,0,0,,,,,0,0,0,,,,,0,0,0\n";
  // Comparing the whole body also proves that Fail flushes the records still buffered before it
  // appends the error line.
  EXPECT_EQ(
      r.body, kExportHeaderLine + [&] {
        std::string rows;
        for (int i = 0; i < 200; ++i) rows += row;
        return rows;
      }() + "Row error: disk I/O error\n");
}

// 9223372036854775808 is 2^63: it parses as an unsigned number, so the reply is not 400, but no
// int64_t can hold it. Had the source been read, the body would say "Row error" instead.
TEST(MatchQueryFailures, NumbersBeyondTheDatabaseIntegerAreQueryErrors) {
  FailingSource never_read(kestrand::ErrorKind::kRow);
  RecordingResponse r;
  MatchQuery(r, Post("matchRound=1&matchInstance=9223372036854775808&matchNum=3"), Templates(),
             never_read);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body,
            "Query error: matchInstance 9223372036854775808 is beyond the largest database "
            "integer 9223372036854775807\n");
  EXPECT_EQ(r.Header("Content-Disposition"),
            "inline; filename=\"Match1-9223372036854775808-3.csv\"");

  // 2^63 - 1 is the largest value accepted, and it is run against the real table to show that it
  // can be bound. No row matches, which still answers 200.
  testkit::SqliteK4comm db;
  RecordingResponse largest;
  MatchQuery(largest, Post("matchRound=1&matchInstance=9223372036854775807&matchNum=3"),
             Templates(), db);
  EXPECT_EQ(largest.status, 200);
}

TEST(MatchQueryFailures, FormPageRenderingFailureIsTemplateError) {
  // This set parses without error but lacks the form page, so the failure arises only when the
  // page is rendered.
  const TemplateFile no_form[] = {{"index.tmpl.html", "x"}};
  const TemplateSet without_form = TemplateSet::Parse(no_form).value();
  FailingSource source(std::nullopt);
  http::Request get;
  get.method = "GET";
  RecordingResponse r;
  MatchQuery(r, get, without_form, source);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "template error\n");
}

class DumpTest : public ExportTest {
 protected:
  // The body carries decode=1 under a form content type, so the cases expecting hexadecimal would
  // fail if Query read the form instead of the URL query.
  RecordingResponse Dump(const std::string& query) {
    http::Request request;
    request.method = "POST";
    request.path = "query";
    request.raw_query = query;
    request.content_type = "application/x-www-form-urlencoded";
    request.body = "decode=1";  // never consulted
    RecordingResponse response;
    Query(response, request, db_);
    return response;
  }
};

TEST_F(DumpTest, WritesEveryDirectionOfMatch111) {
  const std::vector<uint8_t> report = testkit::EncodeReport(k4field::SystemStatus{});
  Store("2024-05-06 12:34:56.789", "R", 1, 1, 1, report);
  Store("2024-05-06 12:34:57.000", "T", 1, 1, 1, {0x00, 0xAB});
  Store("2024-05-06 12:34:58.000", "R", 1, 1, 2, {0x01});  // other match
  // A direction that is neither "R" nor "T" passes through unchanged, and empty data leaves the
  // last column empty.
  Store("2024-05-06 12:34:59.000", "\xC3\x88", 1, 1, 1, {});
  // An all-zero report encodes to 122 zero bytes, and each byte takes two hexadecimal digits.
  const std::string report_hex = std::string(2 * 122, '0');
  // The expected line embeds this text without quotes, so the comparison holds only while the
  // labelled text contains nothing that CSV has to quote.
  const std::string decoded = k4field::LabelledString(k4field::SystemStatus{});

  const struct {
    std::string query;
    std::string first_data;
  } cases[] = {
      {"", report_hex},      {"decode=", report_hex}, {"decode=&decode=1", report_hex},
      {"decode=1", decoded}, {"decode=no", decoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("query \"" + c.query + "\"");
    const RecordingResponse r = Dump(c.query);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "(absent)") << "the server's detection labels the dump";
    EXPECT_EQ(r.body,
              "time,dir,data\n"
              "2024-05-06 12:34:56,R," +
                  c.first_data +
                  "\n"
                  "2024-05-06 12:34:57,T,00ab\n"
                  "2024-05-06 12:34:59,\xC3\x88,\n");
  }
}

TEST(DumpFailures, AnswerTheErrorAndKeepTheServerRunning) {
  FailingSource source(std::nullopt);
  http::Request request;
  request.method = "GET";
  RecordingResponse r;
  Query(r, request, source);  // exiting here would end the test binary
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "dump query: no such table: k4comm\n");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");

  // The 14-byte header and 500 records of 25 bytes make 12514 bytes, past the 4096-byte buffer, so
  // the status is already 200 when the read fails.
  FailingSource late(std::nullopt, 500);
  RecordingResponse cut;
  Query(cut, request, late);
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.body.rfind("time,dir,data\n2024-01-01 00:00:00,T,ab\n", 0), 0u);
  // The last record must be complete and directly followed by the error line, with no buffered
  // text lost between them.
  EXPECT_TRUE(cut.body.ends_with("2024-01-01 00:00:00,T,ab\ndump rows: disk I/O error\n"))
      << cut.body.substr(cut.body.size() - 100);
}

}  // namespace
}  // namespace k4fieldlog
