// The log viewer on the real HTTP server over a real SQLite file: the page,
// /api/logs and the follow stream, read over TCP.
#include "kestrand/logs/log_viewer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/http/event_stream.h"
#include "kestrand/http/server.h"
#include "kestrand/logs/testing/log_table.h"
#include "kestrand/routes/route_table.h"
#include "testing/event_stream_client.h"
#include "testing/http_client.h"
#include "testing/wait.h"

namespace logs {
namespace {

using testkit::LogTable;
using testkit::SampleRow;
using testlib::EventStreamClient;
using testlib::Reply;
using testlib::StreamEvent;

// A parse error is recorded with EXPECT and the document still comes back, since gtest's ASSERT
// macros work only in functions that return void. Callers then hold a document that may not be an
// object, which is why the paging loop below checks before it looks up a member.
rapidjson::Document ParseJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

// The "id" of every row object of `rows` (a JSON array), in order.
std::vector<int64_t> Ids(const rapidjson::Value& rows) {
  std::vector<int64_t> ids;
  // GetInt64 asserts inside rapidjson unless the value is an integer, so an id sent as a string
  // would stop the test program rather than fail one check.
  for (const rapidjson::Value& row : rows.GetArray()) ids.push_back(row["id"].GetInt64());
  return ids;
}

// What a test changes of the reader and the follower.
struct ViewerOptions {
  SearchLimits search;
  FollowOptions follow;
};

// Each test calls Start itself, so that it can first fill the table and pick its limits. The tests
// then talk to the server over TCP only, except where they watch the follower's stream counts to
// know when to go on.
class LogViewerTest : public ::testing::Test {
 protected:
  // Builds reader, viewer, routes and server in that order, each over the one before. An ASSERT
  // that fails in here returns from Start only; the test body would still go on.
  void Start(ViewerOptions options = {}, http::ServerOptions server_options = {}) {
    reader_ = std::make_unique<LogReader>(table_.reader(), options.search);
    kestrand::Result<std::unique_ptr<LogViewer>> made =
        LogViewer::New(*reader_, routes::NavLinks(true), options.follow);
    ASSERT_TRUE(made.ok()) << made.error();
    viewer_ = std::move(made).value();
    // The routes get a plain pointer to the viewer, so viewer_ has to outlive any request the
    // server may still be answering.
    ASSERT_TRUE(
        routes::Mount(router_, routes::Feature::kLogViewer, {.log_viewer = viewer_.get()}).ok());
    server_ = http::ServeRouter(router_, server_options);
    // Port 0 lets the system choose a free port, so test runs side by side do not collide. Clients
    // ask server_->port() for the one chosen.
    const kestrand::Status listening = server_->Listen("127.0.0.1:0");
    ASSERT_TRUE(listening.ok()) << listening.error();
    server_->Start();
  }
  // The server stops before the viewer goes, because handlers reach the viewer through the pointer
  // given to Mount. The check for null covers a Start that failed before it made the server.
  void TearDown() override {
    if (server_) server_->Stop();
    viewer_.reset();
  }

  Reply Get(const std::string& target) { return testlib::Fetch(server_->port(), "GET", target); }
  // The /api/logs answer to `query`, parsed.
  rapidjson::Document Api(const std::string& query) {
    // `query` goes into the URL as it stands, so callers percent-encode it themselves: "q=100%25"
    // searches for "100%".
    const Reply reply = Get("/api/logs?" + query);
    EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
    EXPECT_EQ(reply.headers["Content-Type"], "application/json");
    return ParseJson(reply.body);
  }
  // The temporary document lives until the end of the full expression, long enough for Ids to copy
  // the numbers out of it.
  std::vector<int64_t> ApiIds(const std::string& query) { return Ids(Api(query)["rows"]); }
  std::unique_ptr<EventStreamClient> Follow(const std::string& query, int receive_buffer = 0,
                                            const std::string& source_address = "") {
    return std::make_unique<EventStreamClient>(server_->port(), "/logs/events?" + query,
                                               receive_buffer, source_address);
  }
  // The ids of the stream's "logs" events until `count` have come.
  std::vector<int64_t> FollowedIds(EventStreamClient& stream, size_t count) {
    // Takes whole events, so the result may hold more than `count` ids when the last event carries
    // several rows. A stream that ends or gives no event breaks the loop, and the short list then
    // fails the caller's comparison.
    std::vector<int64_t> ids;
    while (ids.size() < count) {
      const std::optional<StreamEvent> event = stream.Next();
      if (!event) break;
      if (event->event != "logs") continue;
      for (int64_t id : Ids(ParseJson(event->data))) ids.push_back(id);
    }
    return ids;
  }

  // Members are destroyed in reverse order: server, viewer, reader, router and last the table
  // whose database the reader uses. Keep this order when adding one.
  LogTable table_;
  http::Router router_{routes::RouteGroups()};
  std::unique_ptr<LogReader> reader_;
  std::unique_ptr<LogViewer> viewer_;
  std::unique_ptr<http::Server> server_;
};

// Rows 1..6: the levels 0, 3, 4, 6, 7 and 9, hosts a/b, apps x/y.
void InsertLevels(LogTable& table) {
  // 9 lies outside the levels 0 to 7 that a filter accepts. It shows that such a row is still
  // listed without a filter, yet not under level=7.
  const int64_t levels[] = {0, 3, 4, 6, 7, 9};
  for (int n = 1; n <= 6; ++n) {
    LogRow row = SampleRow(n, levels[n - 1]);
    row.host = n % 2 == 1 ? "a" : "b";
    row.app = n <= 3 ? "x" : "y";
    row.client = n == 6 ? "c6" : "c";
    row.timestamp = "2026-12-17 10:0" + std::to_string(n) + ":00.000";
    // Row 4 alone has capitals and a percent sign, for the searches that must ignore case and take
    // "%" literally.
    row.message = n == 4 ? "Battery LOW on 100%" : "message " + std::to_string(n);
    table.Insert(row);
  }
}

TEST_F(LogViewerTest, ApiFiltersRowsNewestFirst) {
  InsertLevels(table_);
  Start();
  // `level` is an upper bound: level=3 takes levels 0 and 3, rows 2 and 1. `since` and `until`
  // include their ends, so until=10:02 keeps row 2 at 10:02:00.000, while `before` and `after`
  // leave out the row they name. Hosts match exactly, so "A" finds nothing. As a LIKE wildcard "_"
  // would match every row; here it must match none.
  const struct {
    const char* query;
    std::vector<int64_t> ids;
  } cases[] = {
      {"", {6, 5, 4, 3, 2, 1}},
      {"level=3", {2, 1}},
      {"level=0", {1}},
      {"level=7", {5, 4, 3, 2, 1}},
      {"host=a", {5, 3, 1}},
      {"host=A", {}},
      {"app=y", {6, 5, 4}},
      {"client=c6", {6}},
      {"q=battery+low", {4}},
      {"q=100%25", {4}},
      {"q=0%25", {4}},
      {"q=_", {}},
      {"since=2026-12-17+10:04", {6, 5, 4}},
      {"until=2026-12-17+10:02", {2, 1}},
      {"since=2026-12-17+10:02&until=2026-12-17+10:03:00.000", {3, 2}},
      {"before=4", {3, 2, 1}},
      {"after=4", {6, 5}},
      {"after=1&limit=2", {3, 2}},  // the rows just after it: the "Newer" page
      {"after=1&before=4", {3, 2}},
      // The largest row id: nothing after it, everything before it.
      {"after=9223372036854775807", {}},
      {"before=9223372036854775807", {6, 5, 4, 3, 2, 1}},
      {"host=a&app=x&level=3", {1}},
      {"app=y&q=message&since=2026-12-17+10:05", {6, 5}},
      {"limit=2", {6, 5}},
      {"level=&host=&q=&unknown=1", {6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(ApiIds(c.query), c.ids) << c.query;
}

// Compares the body byte for byte, so field names, their order and the nulls are all pinned.
// Clients that read these fields depend on them.
TEST_F(LogViewerTest, ApiAnswersTheWholeRowAndPagingFields) {
  LogRow row = SampleRow(1, 3);
  // The message mixes a quote, a newline, a tab and a control character, which JSON must escape,
  // with markup, which it may leave alone. \x01 stands last because a hex escape in C++ swallows
  // any hex digits after it.
  row.message = "say \"hi\"\n\ttab <script>alert(1)</script> \x01";
  table_.Insert(row);
  Start();
  const Reply reply = Get("/api/logs");
  EXPECT_EQ(reply.body,
            "{\"rows\":[{\"id\":1,\"timestamp\":\"2026-12-17 10:00:00.001\",\"level\":3,"
            "\"levelName\":\"err\",\"host\":\"host-1\",\"app\":\"app\",\"client\":\"client\","
            "\"logger\":\"logger\",\"function\":\"function\",\"file\":\"file.cpp\",\"line\":1,"
            "\"message\":\"say \\\"hi\\\"\\n\\ttab <script>alert(1)</script> \\u0001\"}],"
            "\"next\":null,\"complete\":true,\"searchedBackTo\":null,\"matched\":1,"
            "\"matchedAtLeast\":false}");
  // Parsing the body gives back the stored message, so the escaping loses nothing.
  EXPECT_EQ(std::string(ParseJson(reply.body)["rows"][0]["message"].GetString()), row.message);
}

// No int64 is larger than this bound, and adding one to it would overflow. The answer must be an
// ordinary empty page, not an error or a wrapped range.
TEST_F(LogViewerTest, AfterTheLargestRowIdIsAnEmptyCompletePage) {
  InsertLevels(table_);
  Start();
  const Reply reply = Get("/api/logs?after=9223372036854775807");
  EXPECT_EQ(reply.status, 200);
  // The count is of the whole filter, `after` aside.
  EXPECT_EQ(reply.body,
            R"({"rows":[],"next":null,"complete":true,"searchedBackTo":null,"matched":6,)"
            R"("matchedAtLeast":false})");
}

TEST_F(LogViewerTest, BadValuesAnswer400NamingTheParameter) {
  Start();
  const Reply api = Get("/api/logs?level=9");
  EXPECT_EQ(api.status, 400);
  EXPECT_EQ(api.headers["Content-Type"], "application/json");
  EXPECT_EQ(api.body, R"({"error":"bad level \"9\": want a number from 0 to 7"})");
  // Zero is refused rather than taken as "no rows" or "no limit".
  EXPECT_EQ(Get("/api/logs?limit=0").status, 400);
  // Values that cannot be a row id.
  for (const char* query :
       {"after=9223372036854775808", "after=-1", "before=0", "before=18446744073709551616"}) {
    // The first value is one past the largest int64, and the last is 2^64, which would wrap to 0
    // in unsigned 64-bit arithmetic. before=0 is refused because no row can precede it, though
    // after=0 is a valid start, as a follow test below uses.
    EXPECT_EQ(Get(std::string("/api/logs?") + query).status, 400) << query;
  }
  // The page and the stream report errors as plain text, so a browser does not render the "<b>x"
  // sent here as markup. Only the API answers errors in JSON.
  for (const char* target : {"/logs/?since=%3Cb%3Ex", "/logs/events?before=x"}) {
    const Reply reply = Get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.headers["Content-Type"], "text/plain; charset=utf-8") << target;
    // rfind with position 0 can match only at the start, so this checks the prefix without
    // searching the whole body.
    EXPECT_EQ(reply.body.rfind("bad ", 0), 0u) << reply.body;
  }
  EXPECT_EQ(Get("/logs/other").status, 404);
}

TEST_F(LogViewerTest, PageShowsRowsAsTextWithLevelNamesAndErrorsHighlighted) {
  InsertLevels(table_);
  LogRow hostile = SampleRow(7, 3);
  hostile.message = "<script>alert(1)</script>";
  // The host opens with a quote and a bracket, which would close an attribute and its tag if
  // written out unescaped.
  hostile.host = "\"><b>host</b>";
  table_.Insert(hostile);
  Start();
  const Reply page = Get("/logs/?q=%3Cscript");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  // Looks for the script together with its "alert", so that a script element belonging to the page
  // itself would not fail the check.
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.body.find("&quot;&gt;&lt;b&gt;host&lt;/b&gt;"), std::string::npos);
  // Row 7 has level 3 and so carries the highlight class. The checks below show that it covers
  // level 0 as well but not level 4.
  EXPECT_NE(page.body.find("<tr data-id=\"7\" class=\"log-alert\">"), std::string::npos);
  // The filter shown back in the form, escaped.
  EXPECT_NE(page.body.find("value=\"&lt;script\""), std::string::npos);

  const Reply all = Get("/logs/");
  // The brackets make each name match as the whole text of an element. Level 9 has no name and
  // shows as its number.
  for (const char* name : {">emerg<", ">err<", ">warning<", ">info<", ">debug<", ">9<"}) {
    EXPECT_NE(all.body.find(name), std::string::npos) << name;
  }
  EXPECT_NE(all.body.find("<tr data-id=\"1\" class=\"log-alert\">"), std::string::npos);
  EXPECT_NE(all.body.find("<tr data-id=\"3\">"), std::string::npos);  // warning: plain
  EXPECT_NE(all.body.find("<tr data-id=\"6\">"), std::string::npos);  // 9: plain
  EXPECT_NE(all.body.find("data-newest=\"7\""), std::string::npos);

  // Host a has rows 1, 3 and 5, so before=5 shows 3 and 1. The "Newer" link then starts after 3,
  // the newest row shown; it keeps the host filter, drops `before`, and writes its "&" as "&amp;"
  // inside the attribute.
  const Reply older = Get("/logs/?host=a&before=5");
  EXPECT_NE(older.body.find("href=\"/logs/?host=a&amp;after=3\">Newer"), std::string::npos)
      << older.body;
  const Reply none = Get("/logs/?host=nobody");
  EXPECT_NE(none.body.find(">No rows match</p>"), std::string::npos);
}

TEST_F(LogViewerTest, PagingWithNextVisitsEveryRowOnceWhileRowsArrive) {
  // 1000 rows at 97 a page make ten full pages and a partial one, so the walk also crosses a last
  // page that is not full.
  table_.InsertSamples(1, 1000);
  Start();
  std::atomic<bool> stop{false};
  // From here to the join nothing may return early: destroying a thread that is still joinable
  // ends the process. The loop therefore uses EXPECT and break, and the ASSERTs wait until after
  // the join.
  std::thread writer([&] {
    // A pause between commits, as the consumer's batches have: in the
    // rollback journal a writer that never pauses starves every reader.
    for (int n = 1001; !stop; n += 20) {
      table_.InsertSamples(n, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<int64_t> seen;
  std::string query = "limit=97";
  for (;;) {
    const rapidjson::Document page = Api(query);
    // A failed answer has no "rows", and looking up a missing member would trip rapidjson's own
    // assertion. Breaking out lets the writer be stopped and joined first.
    if (!page.IsObject() || !page.HasMember("rows")) break;
    EXPECT_TRUE(page["complete"].GetBool());
    for (int64_t id : Ids(page["rows"])) seen.push_back(id);
    if (page["next"].IsNull()) break;
    // `next` is the last id of the page just read. Since `before` excludes it, the next page
    // starts right below, and rows added at the top meanwhile cannot shift the walk.
    query = "limit=97&before=" + std::to_string(page["next"].GetInt64());
  }
  stop = true;
  writer.join();
  ASSERT_FALSE(seen.empty());
  ASSERT_GE(seen.front(), 1000);
  // The first page fixes the top of the walk. From there each id down to 1 must appear exactly
  // once, in order; a row skipped or given twice breaks the equality.
  std::vector<int64_t> want;
  for (int64_t id = seen.front(); id >= 1; --id) want.push_back(id);
  EXPECT_EQ(seen, want);
}

TEST_F(LogViewerTest, ASearchOutOfTimeSaysHowFarItGotAndGoesOnWithNext) {
  InsertLevels(table_);
  table_.InsertSamples(7, 10);  // rows 7..16, level 6
  ViewerOptions options;
  // With no time to spend and windows of one rowid, a request always makes progress by one row and
  // then stops, which makes the count of requests below exact.
  options.search.budget = std::chrono::nanoseconds(0);
  options.search.first_window = 1;
  options.search.max_window = 1;
  Start(options);
  // Every request reads one rowid, then its budget is spent.
  const rapidjson::Document first = Api("level=3");
  EXPECT_FALSE(first["complete"].GetBool());
  EXPECT_EQ(Ids(first["rows"]), std::vector<int64_t>{});
  // The newest row, 16, was read and did not match. `next` still moves to it, so an empty page is
  // not mistaken for the end of the log.
  EXPECT_EQ(first["next"].GetInt64(), 16);
  EXPECT_EQ(first["searchedBackTo"]["id"].GetInt64(), 16);
  EXPECT_EQ(std::string(first["searchedBackTo"]["timestamp"].GetString()), SampleRow(16).timestamp);

  const Reply page = Get("/logs/?level=3");
  EXPECT_NE(page.body.find("Searched back to " + SampleRow(16).timestamp + "…"), std::string::npos);
  EXPECT_NE(page.body.find("<a href=\"/logs/?level=3&amp;before=16\">Search further</a>"),
            std::string::npos);

  std::vector<int64_t> found;
  std::optional<int64_t> next = 16;
  int requests = 1;
  // Each round reads the one rowid below `next`: before=16 reads 15, and so on down to before=2,
  // which reads 1. That is 15 requests after the first, 16 in all.
  while (next) {
    const rapidjson::Document more = Api("level=3&before=" + std::to_string(*next));
    ++requests;
    for (int64_t id : Ids(more["rows"])) found.push_back(id);
    next = more["next"].IsNull() ? std::nullopt : std::optional(more["next"].GetInt64());
    // A complete answer must carry no `next`; otherwise a client would go on asking after the end.
    if (more["complete"].GetBool()) {
      EXPECT_FALSE(next.has_value());
    }
  }
  EXPECT_EQ(found, (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(requests, 16);

  // With time to spare the same search answers at once.
  server_->Stop();
  server_.reset();
  viewer_.reset();
  Start();  // mounts anew over the same paths
  const rapidjson::Document whole = Api("level=3");
  EXPECT_TRUE(whole["complete"].GetBool());
  EXPECT_TRUE(whole["searchedBackTo"].IsNull());
  EXPECT_EQ(Ids(whole["rows"]), (std::vector<int64_t>{2, 1}));
}

// A short poll lets new rows reach the stream within milliseconds, so the follow tests need not
// wait long.
ViewerOptions QuickFollow() {
  ViewerOptions options;
  options.follow.poll = std::chrono::milliseconds(20);
  return options;
}

TEST_F(LogViewerTest, FollowSendsNewMatchingRowsInOrderAfterThePage) {
  table_.InsertSamples(1, 5);
  Start(QuickFollow());
  // Rows 6..8 arrive before the stream opens (caught up), 9..40 after.
  table_.Insert(SampleRow(6, 3));
  table_.Insert(SampleRow(7, 6));
  table_.Insert(SampleRow(8, 2));
  // The stream starts after row 5 and takes level 3 or worse. Of the rows already stored it owes 6
  // and 8; row 7, level 6, is passed over.
  std::unique_ptr<EventStreamClient> stream = Follow("level=3&after=5");
  ASSERT_TRUE(stream->ReadHead());
  EXPECT_EQ(stream->status(), 200);
  EXPECT_EQ(stream->Header("Content-Type"), "text/event-stream");
  // The first event carries only the reconnection delay, which the event stream format gives in
  // milliseconds. It has to be read before any rows.
  const std::optional<StreamEvent> retry = stream->Next();
  ASSERT_TRUE(retry.has_value());
  EXPECT_EQ(retry->retry, "2000");
  std::vector<int64_t> want = {6, 8};
  for (int n = 9; n <= 40; ++n) {
    // Every third row, 9 to 39, gets level 1 and matches; the rest get level 5. With 6 and 8 that
    // makes 13 ids to wait for.
    table_.Insert(SampleRow(n, n % 3 == 0 ? 1 : 5));
    if (n % 3 == 0) want.push_back(n);
  }
  EXPECT_EQ(FollowedIds(*stream, want.size()), want);
  // The events carry whole rows.
  table_.Insert(SampleRow(41, 0));
  // Row 40 did not match, so the next event has to be row 41 on its own.
  const std::optional<StreamEvent> event = stream->Next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->event, "logs");
  EXPECT_EQ(event->data.rfind("[{\"id\":41,\"timestamp\":\"2026-12-17 10:00:00.041\",\"level\":0,"
                              "\"levelName\":\"emerg\",",
                              0),
            0u)
      << event->data;
}

TEST_F(LogViewerTest, FollowWithoutAfterStartsAtTheNewestRow) {
  table_.InsertSamples(1, 5);
  Start(QuickFollow());
  std::unique_ptr<EventStreamClient> stream = Follow("q=message");
  ASSERT_TRUE(stream->ReadHead());
  // Until its first poll, nothing marks where "now" is for the stream.
  ASSERT_TRUE(testlib::WaitUntil([&] { return viewer_->follower().placed_streams() == 1; }));
  // Rows inserted before the stream had its place would count as old and never be sent, and the
  // read below would wait for them in vain.
  table_.InsertSamples(6, 3);
  EXPECT_EQ(FollowedIds(*stream, 3), (std::vector<int64_t>{6, 7, 8}));
}

TEST_F(LogViewerTest, AFollowerFarBehindSkipsAheadAndSaysSo) {
  table_.InsertSamples(1, 50);
  ViewerOptions options = QuickFollow();
  // All 50 rows lie after the start, more than the 10 allowed. The stream is moved to the last 3
  // rows: 50 - 3 = 47, so it resumes with row 48.
  options.follow.max_behind = 10;
  options.follow.resume_rows = 3;
  options.follow.rows_per_event = 2;
  Start(options);
  std::unique_ptr<EventStreamClient> stream = Follow("after=0");
  ASSERT_TRUE(stream->ReadHead());
  ASSERT_EQ(stream->Next()->retry, "2000");
  const std::optional<StreamEvent> skipped = stream->Next();
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->event, "skipped");
  EXPECT_EQ(skipped->data, R"({"after":0,"resumeAfter":47})");
  // Two rows an event at most, oldest first.
  const std::optional<StreamEvent> first = stream->Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(Ids(ParseJson(first->data)), (std::vector<int64_t>{48, 49}));
  // Three rows at two an event leave row 50 alone in the second one.
  EXPECT_EQ(FollowedIds(*stream, 1), std::vector<int64_t>{50});
}

TEST_F(LogViewerTest, StreamsBeyondTheCapAnswer503) {
  ViewerOptions options = QuickFollow();
  options.follow.max_streams = 1;
  Start(options);
  std::unique_ptr<EventStreamClient> first = Follow("");
  // Reading the head proves that the first stream was admitted and holds the only slot before the
  // second one asks.
  ASSERT_TRUE(first->ReadHead());
  EXPECT_EQ(first->status(), 200);
  std::unique_ptr<EventStreamClient> second = Follow("");
  ASSERT_TRUE(second->ReadHead());
  EXPECT_EQ(second->status(), 503);
  EXPECT_EQ(second->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(*second->Body(), "too many log streams open (at most 1); try again later\n");
}

// The per-address cap sits beside the global one: the next stream from the
// same address answers 429 in plain text, as the path's other errors are,
// while another address is still served and an ended stream frees its slot.
TEST_F(LogViewerTest, StreamsFromOneAddressBeyondItsCapAnswer429) {
  ViewerOptions options = QuickFollow();
  options.follow.max_streams_per_address = 1;
  Start(options);
  std::unique_ptr<EventStreamClient> first = Follow("");
  ASSERT_TRUE(first->ReadHead());
  EXPECT_EQ(first->status(), 200);
  std::unique_ptr<EventStreamClient> second = Follow("");
  ASSERT_TRUE(second->ReadHead());
  EXPECT_EQ(second->status(), 429);
  EXPECT_EQ(second->Header("Retry-After"), std::to_string(http::kStreamRetryAfterSeconds));
  EXPECT_EQ(second->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(*second->Body(),
            "too many log streams open from 127.0.0.1 (at most 1 per address); try again later\n");

  // The same machine under another loopback address counts as another client. The first stream is
  // still open, so this shows that the cap is kept for each address apart.
  std::unique_ptr<EventStreamClient> elsewhere = Follow("", 0, "127.0.0.2");
  ASSERT_TRUE(elsewhere->ReadHead());
  EXPECT_EQ(elsewhere->status(), 200);

  first.reset();
  // The server learns of the closed connection only some time after the client goes. Asking again
  // before the count falls to 1, the stream from the other address, could still meet a 429.
  ASSERT_TRUE(testlib::WaitUntil([&] { return viewer_->follower().open_streams() == 1; }));
  std::unique_ptr<EventStreamClient> again = Follow("");
  ASSERT_TRUE(again->ReadHead());
  EXPECT_EQ(again->status(), 200);
}

// A client that stops reading fills its socket, then its buffer on the
// server past the cap plus one poll's burst, and is cut off: its slot goes
// and the server closes the connection.
TEST_F(LogViewerTest, AFollowerThatDoesNotReadIsCutOff) {
  table_.InsertSamples(1, 1);
  http::ServerOptions server_options;
  // A small server buffer and, below, a small receive buffer on the client bring the cut-off
  // within a few rounds instead of many megabytes.
  server_options.stream_buffer_bytes = 16 * 1024;
  Start(QuickFollow(), server_options);
  constexpr int kSmallReceiveBuffer = 4096;
  std::unique_ptr<EventStreamClient> stalled = Follow("", kSmallReceiveBuffer);
  // Only once placed does the stream owe the rows inserted next; without this wait the first
  // rounds might not count against its buffer.
  ASSERT_TRUE(testlib::WaitUntil([&] { return viewer_->follower().placed_streams() == 1; }));
  // Rounds of 500 rows, each well over a hundred KiB of events, until the
  // follower has let the stalled client go.
  constexpr int kRoundRows = 500;
  int next = 2;
  const bool cut_off = testlib::WaitUntil(
                           [&] {
                             // The check itself adds the rows, so each time the wait looks again,
                             // another round of output has been queued for the stalled client.
                             table_.InsertSamples(next, kRoundRows);
                             next += kRoundRows;
                             return viewer_->follower().open_streams() == 0;
                           },
                           std::chrono::seconds(60))
                           .has_value();
  EXPECT_TRUE(cut_off) << "after " << next - 2 << " rows";
  // Draining what had already been sent must end at a closed connection. A freed slot alone would
  // not show that the socket was closed too.
  EXPECT_TRUE(stalled->ReadToEnd()) << "the server closes the stalled connection";
}

}  // namespace
}  // namespace logs
