// End-to-end tests of the kestrand binary on its fixed GELF and HTTP ports.
// Each test runs in a network namespace of its own (in_netns.sh), so the
// ports are free and no other test sees them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kestrand/db/database.h"
#include "kestrand/gelf/receiver.h"
#include "kestrand/ports.h"
#include "static/static_content.h"
#include "testing/buffer_paced_sender.h"
#include "testing/gelf_datagrams.h"
#include "testing/kestrand_process.h"
#include "testing/process_environment.h"
#include "testing/temp_dir.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"
#include "tests/kestrand/e2e_paths.h"

namespace kestrand::e2e {
namespace {

using namespace std::chrono_literals;
using testlib::Gzip;
using testlib::KestrandProcess;
using testlib::WaitUntil;

// Matches a stamp such as "2024/01/02 03:04:05 " with its closing space. The tests join it
// straight to the text that follows, so a pattern holds only if nothing stands between stamp and
// message.
const std::string kDatePrefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// Builds a new sender for each datagram and drops the result of Send. A caller learns of arrival
// only from the console or the database, and tests that send this way must not count on one common
// source socket.
void SendUdp(const std::string& datagram, uint16_t port = kGelfPort) {
  testlib::UdpSender(port).Send(datagram);
}

// The status also stays 0 after a short write or a reply without a complete header, so a nonzero
// status means that head and body were both split out.
struct HttpReply {
  int status = 0;  // 0: no connection
  std::string head;
  std::string body;
};

HttpReply HttpGet(const std::string& path) {
  HttpReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kHttpPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return reply;
  }
  // HTTP/1.0 without keep-alive makes the server close the connection after its reply. The read
  // loop below depends on that, as it stops only at end of stream or on an error and never looks
  // at a content length.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return reply;
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t end = text.find("\r\n\r\n");
  // In "HTTP/1.1 404 Not Found" the version and its space take 9 characters, so the code is the 3
  // characters from index 9. Hence a reply needs at least 12 characters before it is parsed.
  if (end == std::string::npos || text.size() < 12) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  reply.head = text.substr(0, end);
  reply.body = text.substr(end + 4);
  return reply;
}

// Opens the database anew on each call, beside the running process that writes it, and returns
// every column as text, so numbers compare as strings such as "6". A statement that cannot be
// prepared fails the test at once, even inside a polling loop that would later succeed, so the
// table must exist before the first call.
std::vector<std::vector<std::string>> Query(const std::string& path, const std::string& sql) {
  auto database = std::move(db::Database::Open(path)).value();
  Result<db::Connection> c = database->Acquire();
  EXPECT_TRUE(c.ok()) << c.error();
  if (!c.ok()) return {};
  Result<db::Statement> s = c->Prepare(sql);
  EXPECT_TRUE(s.ok()) << s.error();
  if (!s.ok()) return {};
  std::vector<std::vector<std::string>> rows;
  while (*s->Next() == db::Step::kRow) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(s->raw()); ++i) row.emplace_back(s->ColumnText(i));
    rows.push_back(row);
  }
  return rows;
}

// Needs at least the program's name in args, which execvp looks up on the PATH. The arguments are
// taken by value because execvp wants mutable, null-terminated strings and a list that ends in a
// null pointer. Returns the exit status, or -1 if a signal ended the child.
int RunCommand(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves at once, so the child neither flushes stdio
    // buffers copied from the test process nor runs its exit handlers; 127 is the shell's status
    // for a command not found.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class KestrandTest : public ::testing::Test {
 protected:
  testlib::Environment Env() const { return testlib::EndToEndEnvironment(dir_.File("home")); }
  // The new process is constructed before the assignment destroys the old one. A test that starts
  // twice must therefore have ended the first process, or both would want the same fixed ports.
  // The reference returned is valid until the next call.
  KestrandProcess& Start(const std::vector<std::string>& args,
                         std::map<std::string, std::string> env) {
    process_ = std::make_unique<KestrandProcess>(kKestrandBinary, args, dir_.path(), env);
    return *process_;
  }
  // Sends a probe until the console shows it: the receiver is then bound.
  void WaitForGelf() {
    // A datagram sent before the port is bound is lost, so each round sends another probe. Several
    // may end up stored, and the client name "probe" is what lets WaitRows leave them out.
    const auto probe_seen = [&] {
      SendUdp(R"({"short_message":"probe","_clientID":"probe"})");
      return process_->WaitForStdout(" probe\n", 1s);
    };
    // FAIL returns from this function only; the calling test runs on with the failure recorded.
    if (!WaitUntil(probe_seen)) FAIL() << "GELF never answered; stderr:\n" << process_->Stderr();
  }
  bool WaitForHttp() {
    // Any status will do, even 404, since only a full reply makes it nonzero.
    return WaitUntil([] { return HttpGet("/static/").status != 0; }).has_value();
  }
  // Rows other than probes, once `count` of them are there.
  std::vector<std::vector<std::string>> WaitRows(const std::string& db_path, size_t count,
                                                 const std::string& columns = "*") {
    const std::string sql =
        "SELECT " + columns + " FROM logs WHERE client != 'probe' ORDER BY rowid";
    std::vector<std::vector<std::string>> rows;
    // The result of the wait is dropped: after a timeout the rows of the last poll are returned,
    // perhaps fewer than `count`, and the caller's comparison reports the shortfall. There may
    // also be more than `count`.
    WaitUntil([&] {
      rows = Query(db_path, sql);
      return rows.size() >= count;
    });
    return rows;
  }

  // Declared before process_ and so destroyed after it: the process is gone before its working
  // folder is.
  testlib::TempDir dir_;
  std::unique_ptr<KestrandProcess> process_;
};

TEST_F(KestrandTest, DefaultsListenOnTheFixedPortsAndWriteBrackwellLog) {
  KestrandProcess& k = Start({}, Env());
  WaitForGelf();
  ASSERT_TRUE(WaitForHttp());
  const std::string k4 = dir_.File("home") + "/.cache/Brackwell/Data/k4.log";
  // One pattern joins the three lines, so they must come in this order with nothing between them.
  EXPECT_TRUE(std::regex_search(
      k.Stderr(), std::regex("^" + kDatePrefix + "Log server starting\n" + kDatePrefix +
                             "Log: brackwell.log\n" + kDatePrefix + "K4 log: " + k4 + "\n")))
      << k.Stderr();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("brackwell.log")));
  // The table is there from the start, though no field has reported yet.
  EXPECT_EQ(Query(k4, "SELECT count(*) FROM k4comm")[0][0], "0");

  SendUdp(R"({"host":"h1","short_message":"hello","timestamp":0.5,"level":6,"_clientID":"c1",)"
          R"("_app":"app1"})");
  ASSERT_TRUE(k.WaitForStdout("hello\n"));
  // The timestamp 0.5 is half a second after the epoch, hence .500. "c1" and 34 spaces fill the 36
  // columns of the client, and one more space parts it from the message.
  EXPECT_NE(k.Stdout().find("1970-01-01 00:00:00.500 c1" + std::string(34, ' ') + " hello\n"),
            std::string::npos);
  // Selects every column, so a column added to or moved in the logs table changes this
  // expectation. Fields the message did not carry read back as empty text or 0.
  EXPECT_EQ(WaitRows(dir_.File("brackwell.log"), 1),
            (std::vector<std::vector<std::string>>{
                {"1970-01-01 00:00:00.500", "h1", "app1", "c1", "6", "", "", "", "0", "hello"}}));

  const HttpReply css = HttpGet("/static/bootstrap.min.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_NE(css.head.find("Content-Type: text/css; charset=utf-8"), std::string::npos);
  EXPECT_EQ(css.body, static_content::Find("static/bootstrap.min.css")->data);
  // The field log object serves "/fields/" (its own tests are in field_log_e2e_test).
  const HttpReply index = HttpGet("/fields/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("Match Data Query"), std::string::npos);
}

TEST_F(KestrandTest, AGelfClientLibraryIsHeardInEveryForm) {
  const std::string db_path = dir_.File("app.log");
  KestrandProcess& k = Start({"-addr", ":" + std::to_string(kGelfPort), "-file", db_path}, Env());
  WaitForGelf();
  // gelf-pro chunks what does not fit 1388 bytes; random text barely compresses.
  std::string noise;
  // A fixed seed gives the same text on every run, and the unsigned arithmetic wraps by
  // definition. The letter comes from bit 16 upwards because the low bits of such a generator
  // repeat quickly.
  unsigned seed = 7;
  // A random letter out of 26 carries about 4.7 bits, so 6000 of them still need some 3500 bytes
  // when compressed, well over 1388: the zlib message is chunked as well as the plain one. Letters
  // also need no escaping in JSON.
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>('a' + (seed >> 16) % 26);
  }
  const std::string messages = R"([
      {"mode":"plain","message":"plain one","extra":{"clientID":"client-plain","app":"a"}},
      {"mode":"zlib","message":"zlib two","extra":{"clientID":"client-zlib","line":12}},
      {"mode":"gzip","message":"gzip three","extra":{"clientID":"client-gzip"}},
      {"mode":"zlib","message":"chunked-zlib )" +
                               noise + R"(","extra":{"clientID":"big-zlib"}},
      {"mode":"plain","message":"chunked-plain )" +
                               noise + R"(","extra":{"clientID":"big-plain"}}
  ])";
  ASSERT_EQ(RunCommand({"node", kGelfClientScript, std::to_string(kGelfPort), messages}), 0);

  const auto rows = WaitRows(db_path, 5, "client, message, app, line, level, host != ''");
  ASSERT_EQ(rows.size(), 5u) << k.Stderr();
  // Keyed by client, so the checks do not depend on the order in which the five messages were
  // stored.
  std::map<std::string, std::vector<std::string>> by_client;
  for (const auto& row : rows) by_client[row[0]] = row;
  // The values follow the column list above: no line was given, so 0; level 6 without one being
  // set; and the last 1 is SQLite's true for a host that is not empty.
  EXPECT_EQ(by_client["client-plain"],
            (std::vector<std::string>{"client-plain", "plain one", "a", "0", "6", "1"}));
  EXPECT_EQ(by_client["client-zlib"],
            (std::vector<std::string>{"client-zlib", "zlib two", "", "12", "6", "1"}));
  EXPECT_EQ(by_client["client-gzip"][1], "gzip three");
  EXPECT_EQ(by_client["big-zlib"][1], "chunked-zlib " + noise);
  EXPECT_EQ(by_client["big-plain"][1], "chunked-plain " + noise);

  // One console line per message, the client padded to 36.
  const std::string out = k.Stdout();
  for (const std::string& line :
       {" client-plain" + std::string(24, ' ') + " plain one\n",
        " client-zlib" + std::string(25, ' ') + " zlib two\n",
        " big-plain" + std::string(27, ' ') + " chunked-plain " + noise + "\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line.substr(0, 60);
  }
  // Both sides include the probes, whose number varies from run to run. The count works because no
  // message here contains a line break.
  size_t lines = 0;
  for (const char c : out) lines += c == '\n';
  EXPECT_EQ(std::to_string(lines), Query(db_path, "SELECT count(*) FROM logs")[0][0]);
  EXPECT_EQ(k.Stderr().find("err:"), std::string::npos) << k.Stderr();
}

TEST_F(KestrandTest, RawFormsAndErrorsOnTheWire) {
  const std::string db_path = dir_.File("app.log");
  KestrandProcess& k = Start({"--file=" + db_path}, Env());
  WaitForGelf();
  const std::string message = R"({"short_message":"same","_clientID":"x"})";
  SendUdp(message);
  SendUdp(Gzip(message));
  SendUdp(testlib::Chunk(0x4847464544434241, 3, 2, ""));  // sequence number 3 of 2
  // The first two bytes are gzip's magic number, so the datagram is taken for gzip and fails
  // there. The space after \x8b also ends the hex escape.
  SendUdp("\x1f\x8b not gzip");
  SendUdp("");
  ASSERT_TRUE(k.WaitForStderr("err: gzip: "));
  ASSERT_TRUE(k.WaitForStderr("err: invalid seqNum(3) with seqCount(2)\n"));
  EXPECT_TRUE(
      std::regex_search(k.Stderr(), std::regex(kDatePrefix + "err: invalid seqNum\\(3\\)")));
  // Three rows from five datagrams: the plain and the gzip message, and the empty datagram, which
  // is stored with an empty message. The two bad ones leave only their error lines.
  const auto rows = WaitRows(db_path, 3, "message");
  // A multiset keeps both copies of "same", showing that equal messages are not merged, and
  // ignores the order of arrival.
  std::multiset<std::string> messages;
  for (const auto& row : rows) messages.insert(row[0]);
  EXPECT_EQ(messages, (std::multiset<std::string>{"", "same", "same"}));
}

// The receive buffer kestrand's GELF socket was granted: what it asked for
// unless its console says less.
int GelfReceiveBuffer(const KestrandProcess& k) {
  const std::string text = k.Stderr();
  const std::string prefix = "GELF receive buffer: ";
  // The number is read right after the prefix, and stoi stops at the first character that is not a
  // digit.
  const size_t at = text.find(prefix);
  return at == std::string::npos ? gelf::ReceiverLimits{}.socket_receive_buffer
                                 : std::stoi(text.substr(at + prefix.size()));
}

// A burst from one client is stored in the order sent, though the workers
// decode its plain, gzip, zlib and chunked messages of different sizes at
// the same time.
TEST_F(KestrandTest, AGelfBurstFromOneSocketIsStoredInTheOrderSent) {
  const std::string db_path = dir_.File("app.log");
  KestrandProcess& k = Start({"-file", db_path}, Env());
  WaitForGelf();
  // One sender for the whole burst, so all datagrams share a source socket. It is given the buffer
  // size because UDP drops what arrives at a full buffer, and one lost message would fail the
  // test.
  testlib::BufferPacedSender sender(kGelfPort, GelfReceiveBuffer(k));
  constexpr int kCount = 5000;
  std::vector<std::vector<std::string>> sent;
  for (int i = 0; i < kCount; ++i) {
    const std::string text = "burst " + std::to_string(i);
    // The padding runs from 0 to 3000 bytes in steps of 300. As 11 and 4 have no common factor,
    // every form meets every size within 44 messages: message 10 is zlib with 3000 bytes, message
    // 21 is gzip with the same.
    const std::string json = R"({"short_message":")" + text + R"(","_clientID":"burst","_pad":")" +
                             std::string(static_cast<size_t>(i % 11) * 300, 'x') + R"("})";
    std::vector<std::string> datagrams;
    switch (i % 4) {
      case 0:
        datagrams = {json};
        break;
      case 1:
        datagrams = {Gzip(json)};
        break;
      case 2:
        datagrams = {testlib::Zlib(json)};
        break;
      default:
        datagrams = testlib::SplitIntoChunks(static_cast<uint64_t>(i), json, 3);
    }
    for (const std::string& d : datagrams) ASSERT_TRUE(sender.Send(d)) << "message " << i;
    sent.push_back({text});
  }
  const std::vector<std::vector<std::string>> rows = WaitRows(db_path, kCount, "message");
  // The sizes must agree first, since mismatch below walks `sent` for as many elements as `rows`
  // has.
  ASSERT_EQ(rows.size(), sent.size()) << k.Stderr();
  const auto [row, message] = std::mismatch(rows.begin(), rows.end(), sent.begin());
  // The text after the macro is evaluated only on failure, so the end iterators are not
  // dereferenced when all rows match.
  EXPECT_TRUE(row == rows.end()) << "row " << (row - rows.begin()) << " holds \"" << (*row)[0]
                                 << "\", sent as \"" << (*message)[0] << "\"";
}

TEST_F(KestrandTest, AFileOptionDatabaseKeepsItsRowsAcrossStarts) {
  const std::string db_path = dir_.File("new.log");
  {
    KestrandProcess& k = Start({"-file", db_path}, Env());
    WaitForGelf();
    EXPECT_TRUE(k.WaitForStderr("Log: " + db_path + "\n"));
    SendUdp(R"({"short_message":"kept"})");
    ASSERT_EQ(WaitRows(db_path, 1, "message").size(), 1u);
    // Ends the first process before the second start, which needs the same ports and the same
    // file.
    k.Kill();
  }
  KestrandProcess& again = Start({"-file=" + db_path}, Env());
  WaitForGelf();
  SendUdp(R"({"short_message":"second"})");
  EXPECT_EQ(WaitRows(db_path, 2, "message"),
            (std::vector<std::vector<std::string>>{{"kept"}, {"second"}}));
  again.Kill();
}

TEST_F(KestrandTest, FatalStartUpFailuresExitWithStatusOne) {
  // A busy GELF port.
  const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kGelfPort);
  // The zeroed address stands for every IPv4 interface, so the port is taken on all of them.
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  {
    KestrandProcess& k = Start({}, Env());
    EXPECT_EQ(k.WaitExit(), 1);
    EXPECT_TRUE(std::regex_search(
        k.Stderr(), std::regex("\n" + kDatePrefix + "GELF server failed: listen udp " +
                               EveryInterface(kGelfPort) + ": .*in use")))
        << k.Stderr();
  }
  // Frees the port, so the next start can fail only over its database file.
  close(blocker);
  // A database file in a folder that does not exist.
  {
    // SQLite creates a missing file but not a missing folder.
    KestrandProcess& k = Start({"-file", dir_.File("missing/app.log")}, Env());
    EXPECT_EQ(k.WaitExit(), 1);
    EXPECT_TRUE(std::regex_search(
        k.Stderr(), std::regex("\n" + kDatePrefix + "error creating schema: open " +
                               dir_.File("missing/app.log") + ": unable to open database file\n")))
        << k.Stderr();
  }
}

TEST_F(KestrandTest, OptionsExitWithTheParserStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stderr_text;
  } cases[] = {
      {{"-h"}, 0, "Listen address (default \"" + EveryInterface(kGelfPort) + "\")"},
      {{"--help"}, 0, "Log file destination (default \"brackwell.log\")"},
      {{"-bogus"}, 2, "flag provided but not defined: -bogus\nUsage of "},
      {{"-file"}, 2, "flag needs an argument: -file\n"},
  };
  // Asking for help is a success with status 0, a wrong option ends with 2, and in both cases the
  // text goes to stderr while stdout stays empty.
  for (const Case& c : cases) {
    KestrandProcess& k = Start(c.args, Env());
    EXPECT_EQ(k.WaitExit(), c.status) << c.args[0];
    EXPECT_NE(k.Stderr().find(c.stderr_text), std::string::npos) << k.Stderr();
    EXPECT_EQ(k.Stdout(), "");
  }
}

TEST_F(KestrandTest, WithoutAHomeLogsAreStillCollectedAndFieldsAreNotFound) {
  // An empty HOME counts as none, even with a cache folder named apart.
  testlib::Environment env = testlib::EndToEndEnvironment("");
  env["XDG_CACHE_HOME"] = dir_.File("xdg-cache");
  KestrandProcess& k = Start({}, env);
  WaitForGelf();
  ASSERT_TRUE(WaitForHttp());
  // The dollar sign is escaped because it is an anchor in a regular expression.
  EXPECT_TRUE(std::regex_search(
      k.Stderr(),
      std::regex(kDatePrefix + "Error getting user cache dir: \\$HOME is not defined\n")))
      << k.Stderr();
  EXPECT_EQ(k.Stderr().find("K4 log:"), std::string::npos);
  SendUdp(R"({"short_message":"still here"})");
  EXPECT_EQ(WaitRows(dir_.File("brackwell.log"), 1, "message")[0][0], "still here");
  EXPECT_EQ(HttpGet("/static/bootstrap.min.css").status, 200);
  for (const char* path : {"/fields/", "/fields/1/2", "/fields/matchquery", "/matches/",
                           "/matches/1-1-1", "/api/matches"}) {
    const HttpReply reply = HttpGet(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
  }
  // Nor is the live field status, which reads the field receiver's table.
  for (const char* path : {"/api/fields", "/api/fields/1/2", "/api/events"}) {
    EXPECT_EQ(HttpGet(path).status, 404) << path;
  }
  // The home page links to no page that is not served.
  const HttpReply home = HttpGet("/");
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.body.find("href=\"/fields/\""), std::string::npos);
  EXPECT_EQ(home.body.find("href=\"/matches/\""), std::string::npos);
}

TEST_F(KestrandTest, AnUnusableCacheFolderTurnsFieldLoggingOff) {
  // A regular file where the cache folder should be: nothing can be made in it.
  const std::string cache = dir_.File("cache-file");
  // Opening for writing is enough to create the empty file.
  std::FILE* f = std::fopen(cache.c_str(), "w");
  std::fclose(f);
  auto env = Env();
  env["XDG_CACHE_HOME"] = cache;
  KestrandProcess& k = Start({}, env);
  WaitForGelf();
  EXPECT_TRUE(std::regex_search(
      k.Stderr(), std::regex(kDatePrefix + "Error creating K4 schema: open " + cache +
                             "/Brackwell/Data/k4.log: unable to open database file\n")))
      << k.Stderr();
  EXPECT_EQ(k.Stderr().find("K4 log:"), std::string::npos);
  SendUdp(R"({"short_message":"runs on"})");
  EXPECT_EQ(WaitRows(dir_.File("brackwell.log"), 1, "message")[0][0], "runs on");
}

TEST_F(KestrandTest, ABusyHttpPortLeavesLogCollectionRunningSilently) {
  const int blocker = socket(AF_INET6, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(kHttpPort);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // On Linux two sockets that both set SO_REUSEADDR may bind the same port as long as neither
  // listens, so it is the listen call that makes the port busy for certain.
  ASSERT_EQ(listen(blocker, 1), 0);
  KestrandProcess& k = Start({}, Env());
  WaitForGelf();
  SendUdp(R"({"short_message":"no web"})");
  EXPECT_EQ(WaitRows(dir_.File("brackwell.log"), 1, "message")[0][0], "no web");
  // Read after the row is stored, by which time start-up is over and the receiver has done its
  // work.
  const std::string errors = k.Stderr();
  size_t lines = 0;
  for (const char c : errors) lines += c == '\n';
  EXPECT_EQ(lines, 3u) << "starting, Log:, K4 log: and nothing else\n" << errors;
  EXPECT_TRUE(k.Running());
  close(blocker);
}

}  // namespace
}  // namespace kestrand::e2e
