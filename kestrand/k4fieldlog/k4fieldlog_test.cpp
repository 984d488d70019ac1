/*
 * Drives a whole fieldLog from both ends: made-up datagrams go in through the intake and a real
 * SQLite file, and pages come out through ServeHTTP into a recording response. Receive plays the
 * receiver and Get plays a request, both on the same log, so a page shows what earlier Receive
 * calls left in the status table. SetUp makes a new log for each fixture test. A field has no page
 * until a report for it has been received, so tests send reports before they ask for field pages.
 */
#include "kestrand/k4fieldlog/k4fieldlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "kestrand/base/log_time.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/recording_response.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace k4fieldlog {
namespace {

using testkit::DatagramParts;
using testkit::EncodeReport;
using testkit::MakeDatagram;
using testkit::RecordingResponse;
using testkit::SampleStatus;

// A field log over a real k4comm file; datagrams go through its intake and
// accepted rows into the file, as the receiver does.
class FieldLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<fieldLog>> made = fieldLog::New(db_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // log_.
    ASSERT_TRUE(made.ok()) << made.error();
    log_ = std::move(made).value();
  }

  // The console line, or "" when the datagram was stored.
  std::string Receive(const std::vector<uint8_t>& received) {
    const IntakeOutcome outcome = log_->intake().Take(received);
    if (const DropReason* drop = std::get_if<DropReason>(&outcome)) {
      return std::string(ConsoleText(*drop));
    }
    EXPECT_FALSE(std::holds_alternative<DropReason>(outcome));
    // The row's payload is a view into `received`, so it is inserted here, while the caller's
    // bytes still exist.
    EXPECT_TRUE(db_.Insert(std::get<TakenRow>(outcome).row));
    return "";
  }

  RecordingResponse Get(const std::string& path, const std::string& query = "") {
    http::Request request;
    request.method = "GET";
    request.path = path;
    request.raw_query = query;
    RecordingResponse response;
    log_->ServeHTTP(response, request);
    return response;
  }

  // Declared before log_ and so destroyed after it, because log_ keeps a reference to this row
  // source.
  testkit::SqliteK4comm db_;
  std::unique_ptr<fieldLog> log_;
};

// Match numbers and header length keep the defaults of DatagramParts; RoutesEachPath relies on the
// default match being 1-1-1.
DatagramParts PartsOf(uint8_t direction, uint8_t set, uint8_t id) {
  DatagramParts parts;
  parts.direction = direction;
  parts.field_set_id = set;
  parts.field_id = id;
  return parts;
}

TEST_F(FieldLogTest, BadMagicAndBadHeaderLengthStoreNothing) {
  // Five bytes cannot hold the 12-byte header, and such a datagram gets the same console line as a
  // wrong magic.
  EXPECT_EQ(Receive({0xAA, 0x55, 'K', '4', 12}), "err: bad magic\n");
  std::vector<uint8_t> wrong = MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(1)));
  wrong[3] = '5';
  EXPECT_EQ(Receive(wrong), "err: bad magic\n");
  DatagramParts beyond = PartsOf('R', 1, 2);
  // The 134 bytes are 12 of header and 122 of report. A header length equal to the datagram's
  // length is still accepted, so 135 is the smallest value refused here.
  beyond.header_len = 135;  // one past the 134 bytes received
  EXPECT_EQ(Receive(MakeDatagram(beyond, EncodeReport(SampleStatus(1)))),
            "err: bad header length\n");
  EXPECT_TRUE(db_.AllRows().empty());
  EXPECT_TRUE(log_->status().Fields().empty());
}

TEST_F(FieldLogTest, OtherDirectionsAreStoredButNotDecoded) {
  const std::string before = logtime::Now();
  EXPECT_EQ(Receive(MakeDatagram(PartsOf('T', 1, 2), std::vector<uint8_t>(30, 0x11))), "");
  const std::string after = logtime::Now();
  const std::vector<testkit::StoredRow> rows = db_.AllRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dir, "T");
  EXPECT_EQ(rows[0].data, std::vector<uint8_t>(30, 0x11));
  // Only the sample's length matters: 23 characters, which includes the milliseconds.
  EXPECT_EQ(rows[0].timestamp.size(), std::string("2024-05-06 12:34:56.789").size());
  // The text has a fixed width and runs from year down to millisecond, so comparing the strings
  // compares the times.
  EXPECT_LE(before, rows[0].timestamp);
  EXPECT_LE(rows[0].timestamp, after);
  EXPECT_TRUE(log_->status().Fields().empty());
}

TEST_F(FieldLogTest, StatusReportsUpdateTheTableAndAreStored) {
  EXPECT_EQ(Receive(MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(1)))), "");
  // The key holds the field set in its high byte: 1 * 256 + 2 = 258.
  ASSERT_TRUE(log_->status().Find(258).has_value());
  EXPECT_EQ(*log_->status().Find(258), SampleStatus(1));

  EXPECT_EQ(Receive(MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(2)))), "");
  EXPECT_EQ(*log_->status().Find(258), SampleStatus(2));

  // A new field heard first with a short report: all-zero record, row stored.
  EXPECT_EQ(Receive(MakeDatagram(PartsOf('R', 3, 4), std::vector<uint8_t>(50, 0xEE))), "");
  // If any part of the short payload were decoded, its 0xEE bytes would show up in this record.
  EXPECT_EQ(*log_->status().Find(MakeFieldKey(3, 4)), k4field::SystemStatus{});

  const std::vector<testkit::StoredRow> rows = db_.AllRows();
  // The table keeps the latest report of a field, while the file keeps each one, so the first
  // report of field 1-2 is still row 0.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].dir, "R");
  EXPECT_EQ(rows[0].fieldset_id, 1);
  EXPECT_EQ(rows[0].field_id, 2);
  EXPECT_EQ(rows[0].data, EncodeReport(SampleStatus(1)));
  EXPECT_EQ(rows[2].data, std::vector<uint8_t>(50, 0xEE));
}

TEST_F(FieldLogTest, AReportKeepsItsMatchAndTheTimeOfItsRow) {
  DatagramParts parts = PartsOf('R', 1, 2);
  parts.match_round = 2;
  parts.match_instance = 3;
  parts.match_num = 4660;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Receive(MakeDatagram(parts, EncodeReport(SampleStatus(1)))), "");
  const auto after = std::chrono::steady_clock::now();
  const std::optional<FieldReport> report = log_->status().FindReport(258);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->stamp.match_round, 2);
  EXPECT_EQ(report->stamp.match_instance, 3);
  EXPECT_EQ(report->stamp.match_num, 4660);
  const std::vector<testkit::StoredRow> rows = db_.AllRows();
  ASSERT_EQ(rows.size(), 1u);
  // Equal text down to the millisecond requires one clock reading shared by stamp and row; two
  // readings could differ.
  EXPECT_EQ(report->stamp.received, rows[0].timestamp) << "the same text as the stored row";
  EXPECT_LE(before, report->stamp.received_at);
  EXPECT_LE(report->stamp.received_at, after);
  // Other directions leave the stamp alone.
  EXPECT_EQ(Receive(MakeDatagram(PartsOf('T', 1, 2), {1, 2, 3})), "");
  // `report` is a copy taken before this datagram, so the comparison shows any change to the
  // stored stamp.
  EXPECT_EQ(log_->status().FindReport(258)->stamp, report->stamp);
}

TEST_F(FieldLogTest, HeaderLengthDecidesWhereThePayloadStarts) {
  // HeaderLen equal to the length: an empty blob.
  DatagramParts at_end = PartsOf('R', 5, 5);
  // 12 header bytes and 8 payload bytes make 20, so nothing is left after the header.
  at_end.header_len = 20;
  EXPECT_EQ(Receive(MakeDatagram(at_end, std::vector<uint8_t>(8, 1))), "");
  // HeaderLen 0: the whole datagram is the payload, and a report decodes from
  // the header bytes onward.
  DatagramParts whole = PartsOf('R', 6, 6);
  whole.header_len = 0;
  // 12 header bytes and 110 zeros make 122, the length of an encoded report, so the datagram taken
  // as a whole decodes.
  const std::vector<uint8_t> d = MakeDatagram(whole, std::vector<uint8_t>(110, 0));
  EXPECT_EQ(Receive(d), "");
  const std::vector<testkit::StoredRow> rows = db_.AllRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].data_type, "blob");
  EXPECT_TRUE(rows[0].data.empty());
  EXPECT_EQ(rows[1].data, d);
  const k4field::SystemStatus decoded = *log_->status().Find(MakeFieldKey(6, 6));
  // The record's first two bytes are now the datagram's own first two.
  EXPECT_EQ(decoded.MessageContentInfo.Type, 0xAA);
  EXPECT_EQ(decoded.MessageContentInfo.PacketID, 0x55);
}

TEST_F(FieldLogTest, StoresDirectionTextAndMatchNumber) {
  // Direction 200 is stored as the character U+00C8, which takes two bytes in UTF-8: C3 88.
  DatagramParts parts = PartsOf(200, 7, 8);
  parts.match_round = 2;
  parts.match_instance = 3;
  // 0x1234 is 4096 + 512 + 48 + 4 = 4660; swapped bytes would give 0x3412, or 13330.
  parts.match_num = 0x1234;
  EXPECT_EQ(Receive(MakeDatagram(parts, {1})), "");
  const std::vector<testkit::StoredRow> rows = db_.AllRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dir, "\xC3\x88");
  EXPECT_EQ(rows[0].match_round, 2);
  EXPECT_EQ(rows[0].match_instance, 3);
  EXPECT_EQ(rows[0].match_num, 4660);
}

TEST_F(FieldLogTest, RoutesEachPath) {
  // Empty table: index has only the query entry; field pages are not found.
  RecordingResponse index = Get("");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.find(">Match Data Query</a>"), std::string::npos);
  EXPECT_EQ(index.body.find("Status</a>"), std::string::npos);

  // "1/2" is a valid field path whose field has not reported yet. "status" and "1" have no slash
  // and match no page name, and "Matchquery" shows that names are case-sensitive.
  for (const char* path : {"status", "1/2", "1", "Matchquery"}) {
    SCOPED_TRACE(path);
    const RecordingResponse r = Get(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "Not found\n");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  }

  // Fields 1-0 and 0-0 exist so that the odd paths below have a page to land on; 200-255 covers
  // numbers too large for a signed byte.
  for (auto [set, id] : {std::pair{1, 2}, {1, 0}, {0, 0}, {200, 255}}) {
    Receive(MakeDatagram(PartsOf('R', static_cast<uint8_t>(set), static_cast<uint8_t>(id)),
                         EncodeReport(SampleStatus(static_cast<uint8_t>(id % 7)))));
  }
  // A segment that is empty or not a number reads as 0, a plus sign and leading zeros are
  // accepted, and segments after the second are ignored. "query/x" and "matchquery/" are field
  // paths because those names match only as the whole path.
  const struct {
    std::string path;
    std::string active_href;
  } pages[] = {
      {"1/2", "/fields/1/2"},         {"1/2/extra", "/fields/1/2"}, {"1/", "/fields/1/0"},
      {"x/y", "/fields/0/0"},         {"query/x", "/fields/0/0"},   {"matchquery/", "/fields/0/0"},
      {"200/255", "/fields/200/255"}, {"+1/002", "/fields/1/2"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.path);
    const RecordingResponse r = Get(p.path);
    EXPECT_EQ(r.status, 200);
    // Every field has a tab on the page, so only the active link tells which field is being shown.
    EXPECT_NE(r.body.find("<a class=\"nav-link active\" aria-current=\"page\" href=\"" +
                          p.active_href + "\">"),
              std::string::npos);
  }
  EXPECT_EQ(Get("1/2").body, Get("1/2/extra").body);

  index = Get("");
  for (const char* link :
       {"/fields/0/0\">Field 0-0 Status", "/fields/1/0\">Field 1-0 Status",
        "/fields/1/2\">Field 1-2 Status", "/fields/200/255\">Field 200-255 Status"}) {
    EXPECT_NE(index.body.find(link), std::string::npos) << link;
  }

  EXPECT_NE(Get("matchquery").body.find("<form method=\"post\">"), std::string::npos);
  // The four reports above were sent for match 1-1-1.
  const std::string dump = Get("query").body;
  EXPECT_TRUE(dump.starts_with("time,dir,data\n")) << dump;
  // One heading line plus one line for each of the four reports.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 5);
}

TEST_F(FieldLogTest, AFieldPageFollowsEveryReportAndEveryNewField) {
  // Pages are kept between requests; each must still show the latest report
  // of its field and every field's tab.
  auto page_of_1_2 = [&] { return Get("1/2").body; };
  Receive(MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(1))));
  const std::string first = page_of_1_2();
  // The second request may be answered from the kept page and must give the same text.
  EXPECT_EQ(page_of_1_2(), first);
  // The sample's number appears as a letter: 1 gives B0x, 2 gives C0x and 4 gives E0x, so the text
  // found tells which report was rendered.
  EXPECT_NE(first.find(">B0x<"), std::string::npos);

  Receive(MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(2))));
  const std::string second = page_of_1_2();
  EXPECT_EQ(second.find(">B0x<"), std::string::npos);
  EXPECT_NE(second.find(">C0x<"), std::string::npos);

  Receive(MakeDatagram(PartsOf('R', 1, 3), EncodeReport(SampleStatus(3))));
  // Field 1-2 has sent nothing new, yet its kept page is out of date because it lacks the tab of
  // field 1-3.
  const std::string with_new_field = page_of_1_2();
  EXPECT_NE(with_new_field.find("href=\"/fields/1/3\">Field 3<"), std::string::npos);
  EXPECT_NE(with_new_field.find(">C0x<"), std::string::npos);
  // Another field's report changes nothing on this page.
  Receive(MakeDatagram(PartsOf('R', 1, 3), EncodeReport(SampleStatus(4))));
  EXPECT_EQ(page_of_1_2(), with_new_field);
  EXPECT_NE(Get("1/3").body.find(">E0x<"), std::string::npos);
}

TEST(FieldLogNew, ReportsATemplateParseFailure) {
  testkit::SqliteK4comm db;
  // The section is opened and never closed, so parsing fails and New returns the error without
  // making a log.
  const TemplateFile broken[] = {{"index.tmpl.html", "{{#Fields}}"}};
  const Result<std::unique_ptr<fieldLog>> made = fieldLog::New(db, broken);
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find("index.tmpl.html"), std::string::npos) << made.error();
}

TEST(FieldLogNew, PageRenderingFailureAnswersTemplateError) {
  testkit::SqliteK4comm db;
  // New accepts a set that lacks the field page's template; the gap shows only when such a page is
  // rendered.
  const TemplateFile only_index[] = {{"index.tmpl.html", "fields"}};
  Result<std::unique_ptr<fieldLog>> made = fieldLog::New(db, only_index);
  ASSERT_TRUE(made.ok()) << made.error();
  fieldLog& log = *made.value();
  // Without this report the request would end as 404 before any rendering. The row is not
  // inserted, since field pages read only the status table.
  log.intake().Take(MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(1))));
  http::Request request;
  request.method = "GET";
  request.path = "1/2";
  RecordingResponse r;
  log.ServeHTTP(r, request);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "template error\n");
}

}  // namespace
}  // namespace k4fieldlog
