/*
 * Runs a live receiver over a real SQLite file and local UDP, then checks the k4comm rows, the
 * status table, the indexes and the console. Datagrams go in through Send, and the receive thread
 * inserts and commits them in its own time, so tests that look for rows poll with WaitForRows or
 * WaitUntil. Stop joins that thread and settles the last batch, so it comes before reads of the
 * recording listener, the decode counter and the captured stderr.
 */
#include "kestrand/k4fieldlog/receiver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/fieldindex/team_index.h"
#include "kestrand/k4fieldlog/k4fieldlog.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"
#include "testing/buffer_paced_sender.h"
#include "testing/udp_sender.h"
#include "testing/wait.h"

namespace k4fieldlog {
namespace {

using fieldindex::MatchDirectory;
using fieldindex::MatchSummary;
using testkit::DatagramParts;
using testkit::EncodeReport;
using testkit::MakeDatagram;
using testkit::SampleStatus;
using testkit::StoredRow;
using testlib::UdpSender;
using testlib::WaitUntil;

// A payload whose neighbours differ, so a cut or shift at the wrong byte shows in a comparison.
// Values wrap at 256: byte 37 is 259 - 256 = 3.
std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

// Sets the three fields the tests vary and leaves the rest at the DatagramParts defaults, which
// the expectations below show as a 12-byte header and match 1/1/1.
DatagramParts PartsOf(uint8_t direction, uint8_t set, uint8_t id) {
  DatagramParts parts;
  parts.direction = direction;
  parts.field_set_id = set;
  parts.field_id = id;
  return parts;
}

// A stored-row listener that is none of the server's: it keeps what each
// settled batch committed, in order, as a derived view must.
class RecordingListener : public StoredRowListener {
 public:
  struct Seen {
    int64_t rowid = 0;
    std::string dir;
    bool decoded = false;  // came with its report decoded
  };
  // Called before the commit, so a row is only pending here. The report pointer leads into the
  // writer's own row, so just its presence is kept, not the pointer.
  void Record(const StoredFieldRow& stored) override {
    pending_.push_back(Seen{stored.rowid, stored.row.dir, stored.report != nullptr});
  }
  // Rows of a rolled back batch are dropped; those that are replayed come through Record again
  // before the batch that stores them settles.
  void Settle(bool committed) override {
    if (committed) committed_.insert(committed_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  // Read after the receiver stopped.
  const std::vector<Seen>& committed() const { return committed_; }

 private:
  std::vector<Seen> pending_;
  std::vector<Seen> committed_;
};

// A receiver on a free port over a real k4comm file, with its console in a
// temporary file, feeding the two indexes and a listener of no index.
class FieldReceiverTest : public ::testing::Test {
 protected:
  // Order matters: the indexes are built before Start, while no receive thread calls them yet, and
  // the sender needs the port and buffer size known only after Start.
  void SetUp() override {
    Result<std::unique_ptr<fieldLog>> made = fieldLog::New(db_);
    ASSERT_TRUE(made.ok()) << made.error();
    log_ = std::move(made).value();
    console_ = std::tmpfile();
    ReceiverOptions options;
    options.console = console_;
    directory_.Build(db_.database());
    teams_.Build(db_.database());
    options.listeners = {&directory_, &teams_, &foreign_};
    receiver_ = std::make_unique<Receiver>(log_->intake(), db_.database(), options);
    const kestrand::Status started = receiver_->Start();
    ASSERT_TRUE(started.ok()) << started.error();
    // Bursts are paced by the socket buffer the kernel granted, so none
    // overruns it, with or without the right to raise the limit.
    sender_ = std::make_unique<testlib::BufferPacedSender>(receiver_->port(),
                                                           receiver_->receive_buffer());
  }
  // The receiver goes first: its destructor joins the receive thread, which flushes the console
  // file once more on its way out.
  void TearDown() override {
    receiver_.reset();
    std::fclose(console_);
  }

  // ASSERT ends only this helper: a failed send marks the test as failed, but the test body runs
  // on.
  void Send(const std::vector<uint8_t>& datagram) { ASSERT_TRUE(sender_->Send(datagram)); }

  // The stored rows once there are `count` of them (or what there is).
  std::vector<StoredRow> WaitForRows(size_t count) {
    std::vector<StoredRow> rows;
    // A timeout is not reported here, so a caller that needs `count` rows must check the size
    // before indexing.
    WaitUntil([&] {
      rows = db_.AllRows();
      return rows.size() >= count;
    });
    return rows;
  }

  // What the receiver has flushed to its console.
  std::string Console() const {
    // pread reads from offset 0 without moving the file position, which the receiver's own writes
    // through the same descriptor depend on. Text still in the stdio buffer is not seen, and
    // output past 64 KiB is left out.
    std::string text(64 * 1024, '\0');
    const ssize_t n = ::pread(fileno(console_), text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  }

  std::optional<k4field::SystemStatus> Status(uint8_t set, uint8_t id) const {
    return log_->status().Find(MakeFieldKey(set, id));
  }

  testkit::SqliteK4comm db_;
  std::unique_ptr<fieldLog> log_;
  MatchDirectory directory_;
  fieldindex::TeamIndex teams_;
  RecordingListener foreign_;
  std::FILE* console_ = nullptr;
  std::unique_ptr<Receiver> receiver_;
  std::unique_ptr<testlib::BufferPacedSender> sender_;
};

TEST_F(FieldReceiverTest, StoresEachDatagramAsTheWireDefines) {
  struct Expected {
    std::string dir;
    int64_t fieldset_id, field_id, match_num;
    std::vector<uint8_t> data;
  };
  struct Case {
    std::string name;
    std::vector<uint8_t> datagram;
    std::optional<Expected> row;  // nothing: dropped with a console line
  };
  DatagramParts full_header = PartsOf('T', 0, 0);
  full_header.header_len = 20;
  DatagramParts header_len_zero = PartsOf('R', 7, 8);
  header_len_zero.header_len = 0;
  DatagramParts beyond = PartsOf('T', 0, 0);
  beyond.header_len = 40;
  const std::vector<uint8_t> whole_report =
      MakeDatagram(header_len_zero, EncodeReport(SampleStatus(3)));
  // 12 + 2988 = 3000 bytes, cut to 2048 on receipt, so 2036 payload bytes are expected in the row.
  const std::vector<uint8_t> long_datagram = MakeDatagram(PartsOf('T', 0, 0), Bytes(2988));
  std::vector<uint8_t> wrong_magic = MakeDatagram(PartsOf('T', 0, 0), Bytes(4));
  wrong_magic[3] = '5';
  // Order counts, since rows and console lines are compared in sequence. The 5-byte datagram
  // starts with the right magic yet is reported as bad magic; direction 200 is stored as the UTF-8
  // text of U+00C8; MatchNum is little-endian, so 0x34 0x12 is 0x1234 = 4660.
  const std::vector<Case> cases = {
      {"5-byte datagram", {0xAA, 0x55, 'K', '4', 12}, std::nullopt},
      {"T with 30 bytes", MakeDatagram(PartsOf('T', 3, 4), Bytes(30)),
       Expected{"T", 3, 4, 1, Bytes(30)}},
      {"R for 1/2", MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(1))),
       Expected{"R", 1, 2, 1, EncodeReport(SampleStatus(1))}},
      {"second R for 1/2", MakeDatagram(PartsOf('R', 1, 2), EncodeReport(SampleStatus(2))),
       Expected{"R", 1, 2, 1, EncodeReport(SampleStatus(2))}},
      {"short R for a new field", MakeDatagram(PartsOf('R', 5, 6), Bytes(50)),
       Expected{"R", 5, 6, 1, Bytes(50)}},
      {"HeaderLen equal to the length", MakeDatagram(full_header, Bytes(8)),
       Expected{"T", 0, 0, 1, {}}},
      {"HeaderLen 0", whole_report, Expected{"R", 7, 8, 1, whole_report}},
      {"HeaderLen beyond the length", MakeDatagram(beyond, Bytes(10)), std::nullopt},
      {"direction 200", MakeDatagram(PartsOf(200, 0, 0), Bytes(1)),
       Expected{"\xC3\x88", 0, 0, 1, Bytes(1)}},
      {"3000 bytes", long_datagram,
       Expected{"T", 0, 0, 1,
                std::vector<uint8_t>(long_datagram.begin() + 12, long_datagram.begin() + 2048)}},
      {"MatchNum 0x34 0x12",
       {0xAA, 0x55, 'K', '4', 12, 'T', 0, 0, 1, 1, 0x34, 0x12},
       Expected{"T", 0, 0, 4660, {}}},
      {"wrong magic", wrong_magic, std::nullopt},
  };
  std::vector<Expected> expected;
  std::vector<std::string> names;
  // Dropped cases leave no row, so only the others get an expectation; names stays parallel to
  // expected, which makes row i belong to names[i].
  for (const Case& c : cases) {
    Send(c.datagram);
    if (!c.row) continue;
    expected.push_back(*c.row);
    names.push_back(c.name);
  }

  const std::vector<StoredRow> rows = WaitForRows(expected.size());
  ASSERT_EQ(rows.size(), expected.size());
  const std::regex stored_time(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rows[i].dir, expected[i].dir);
    EXPECT_EQ(rows[i].fieldset_id, expected[i].fieldset_id);
    EXPECT_EQ(rows[i].field_id, expected[i].field_id);
    EXPECT_EQ(rows[i].match_round, 1);
    EXPECT_EQ(rows[i].match_instance, 1);
    EXPECT_EQ(rows[i].match_num, expected[i].match_num);
    EXPECT_EQ(rows[i].data, expected[i].data);
    EXPECT_EQ(rows[i].data_type, "blob");
    EXPECT_TRUE(std::regex_match(rows[i].timestamp, stored_time)) << rows[i].timestamp;
  }

  // The status table: key 258 holds the second report whole, a short first
  // report left its field all zero, HeaderLen 0 decoded from the header on,
  // and other directions added nothing.
  EXPECT_EQ(MakeFieldKey(1, 2), 258);
  EXPECT_EQ(Status(1, 2), SampleStatus(2));
  EXPECT_EQ(Status(5, 6), k4field::SystemStatus{});
  k4field::SystemStatus from_header;
  k4field::Decode(whole_report, from_header);
  EXPECT_EQ(Status(7, 8), from_header);
  EXPECT_EQ(Status(3, 4), std::nullopt);
  EXPECT_EQ(log_->status().Fields().size(), 3u);

  // The wrong-magic datagram comes last and adds no row, and the console is flushed when the
  // socket runs empty, so the text can lag behind the rows and has to be waited for.
  EXPECT_TRUE(WaitUntil([&] {
    return Console() == "err: bad magic\nerr: bad header length\nerr: bad magic\n";
  })) << Console();
}

TEST_F(FieldReceiverTest, HearsIPv4AndIPv6Senders) {
  UdpSender ipv6(receiver_->port(), /*ipv6=*/true);
  if (!ipv6.Send(MakeDatagram(PartsOf('T', 6, 6), {}))) GTEST_SKIP() << "no IPv6 loopback here";
  Send(MakeDatagram(PartsOf('T', 4, 4), {}));
  const std::vector<StoredRow> rows = WaitForRows(2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fieldset_id + rows[1].fieldset_id, 10);
}

TEST_F(FieldReceiverTest, ABurstIsStoredWholeAndInOrder) {
  // More than the 1,000 rows one transaction takes, so order has to hold across several commits.
  constexpr int kBurst = 5000;
  for (int i = 0; i < kBurst; ++i) {
    DatagramParts parts = PartsOf('R', 1, static_cast<uint8_t>(i % 40));
    parts.match_num = static_cast<uint16_t>(i);
    Send(MakeDatagram(parts, EncodeReport(SampleStatus(static_cast<uint8_t>(i)))));
  }
  const std::vector<StoredRow> rows = WaitForRows(kBurst);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(rows[i].match_num, i) << "row " << i;
  // Field 39 was last written by i = 4999, as 4999 % 40 = 39; its sample number wraps to 4999 %
  // 256 = 135.
  EXPECT_EQ(Status(1, 39), SampleStatus(static_cast<uint8_t>(kBurst - 1)));
}

TEST_F(FieldReceiverTest, ReceivingGoesOnWhileAReaderHoldsTheDatabase) {
  Send(MakeDatagram(PartsOf('T', 0, 0), {}));
  // The first row must be committed before the reader opens: it gives the SELECT a row to stop on.
  ASSERT_EQ(WaitForRows(1).size(), 1u);
  constexpr int kReports = 50;
  {
    // A reader in the middle of a statement: no commit can happen.
    kestrand::Result<db::Connection> reader = db_.database().Acquire();
    ASSERT_TRUE(reader.ok()) << reader.error();
    kestrand::Result<db::Statement> select = reader->Prepare("SELECT * FROM k4comm");
    ASSERT_TRUE(select.ok()) << select.error();
    // Stopping on a row keeps the statement, and with it the read lock, open until the block ends
    // and both handles are destroyed.
    ASSERT_EQ(*select->Next(), db::Step::kRow);
    for (int i = 1; i <= kReports; ++i) {
      DatagramParts parts = PartsOf('R', 9, 9);
      parts.match_num = static_cast<uint16_t>(i);
      Send(MakeDatagram(parts, EncodeReport(SampleStatus(static_cast<uint8_t>(i)))));
    }
    // Every datagram is handled while the commit waits for the reader, and
    // each row is in the match directory before its commit.
    EXPECT_TRUE(WaitUntil([&] { return Status(9, 9) == SampleStatus(kReports); }));
    // A second wait is needed: the intake updates the status table before the writer inserts the
    // row and tells the listeners.
    EXPECT_TRUE(WaitUntil([&] { return directory_.Find({1, 1, kReports}).has_value(); }));
    const std::optional<std::vector<MatchSummary>> list = directory_.List();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), static_cast<size_t>(kReports));  // the first row shares match 1
    // Match 1 holds the T row from field 0/0 and the first report from 9/9, whose key is 9 * 256 +
    // 9 = 0x0909; only the R row counts as a report.
    EXPECT_EQ(directory_.Find({1, 1, 1})->rows, 2);
    EXPECT_EQ(directory_.Find({1, 1, 1})->reports, 1);
    EXPECT_EQ(directory_.Find({1, 1, 1})->fields, (std::vector<uint16_t>{0x0000, 0x0909}));
  }
  const std::vector<StoredRow> rows = WaitForRows(1 + kReports);
  ASSERT_EQ(rows.size(), 1u + kReports);
  for (int i = 1; i <= kReports; ++i) EXPECT_EQ(rows[i].match_num, i);
}

TEST_F(FieldReceiverTest, ARolledBackBatchLeavesOnlyStoredRowsInTheDirectory) {
  // RAISE(ROLLBACK) undoes the open batch, as a full disk does; the rows
  // before the refused one are replayed and stored.
  ASSERT_TRUE(
      db_.Exec("CREATE TRIGGER refuse BEFORE INSERT ON k4comm WHEN NEW.dir = 'X' "
               "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"));
  ::testing::internal::CaptureStderr();
  // R, A, R and B remain however the datagrams fall into batches. A replayed row counted twice
  // would push the match past 4 rows.
  for (uint8_t dir : {'R', 'A', 'X', 'R', 'X', 'B'}) Send(MakeDatagram(PartsOf(dir, 0, 0), {}));
  const std::vector<StoredRow> rows = WaitForRows(4);
  // A row can be read as soon as its commit is done, before the listeners are told; Stop waits for
  // that as well.
  receiver_->Stop();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 4u);
  const std::optional<MatchSummary> match = directory_.Find({1, 1, 1});
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->rows, 4);
  EXPECT_EQ(match->reports, 2);
  EXPECT_EQ(directory_.MatchCount(), 1u);
}

TEST_F(FieldReceiverTest, AListenerGetsEveryCommittedRowOnceAndNothingRolledBack) {
  ASSERT_TRUE(
      db_.Exec("CREATE TRIGGER refuse BEFORE INSERT ON k4comm WHEN NEW.dir = 'X' "
               "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"));
  ::testing::internal::CaptureStderr();
  for (uint8_t dir : {'R', 'A', 'X', 'R', 'X', 'B', 'R'}) {
    Send(MakeDatagram(PartsOf(dir, 0, 0), EncodeReport(SampleStatus(1))));
  }
  const std::vector<StoredRow> rows = WaitForRows(5);
  // The recording listener has no lock, so the receive thread must be joined before its rows are
  // read.
  receiver_->Stop();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<RecordingListener::Seen>& seen = foreign_.committed();
  ASSERT_EQ(seen.size(), rows.size()) << "each committed row once, no refused one";
  // Rowids that strictly rise rule out a row reported twice, and comparing dir with the stored row
  // ties each entry to its place.
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].dir, rows[i].dir) << i;
    EXPECT_EQ(seen[i].decoded, rows[i].dir == "R") << i;
    if (i > 0) {
      EXPECT_GT(seen[i].rowid, seen[i - 1].rowid) << i;
    }
  }
}

TEST_F(FieldReceiverTest, AStatusReportIsDecodedOnceForTheTableAndEveryListener) {
  // Only the difference counts, because other tests in the same process decode too.
  const uint64_t before = k4field::DecodeCalls();
  Send(MakeDatagram(PartsOf('R', 2, 3), EncodeReport(SampleStatus(0))));
  WaitForRows(1);
  receiver_->Stop();
  EXPECT_EQ(k4field::DecodeCalls() - before, 1u);
  // Each reader of the record has it all the same.
  EXPECT_EQ(Status(2, 3), SampleStatus(0));
  EXPECT_EQ(teams_.NamesOf({1, 1, 1})[0], std::vector<std::string>{"A0x"});
  EXPECT_EQ(directory_.Find({1, 1, 1})->reports, 1);
}

// RAISE(ABORT) undoes only the refused insert and leaves the transaction open, unlike
// RAISE(ROLLBACK) above, so the A row needs no replay to be stored.
TEST_F(FieldReceiverTest, ARefusedRowIsReportedAndTheOthersAreStored) {
  ASSERT_TRUE(
      db_.Exec("CREATE TRIGGER refuse BEFORE INSERT ON k4comm WHEN NEW.dir = 'X' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ::testing::internal::CaptureStderr();
  for (uint8_t dir : {'A', 'X', 'B'}) Send(MakeDatagram(PartsOf(dir, 0, 0), {}));
  const std::vector<StoredRow> rows = WaitForRows(2);
  receiver_->Stop();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dir + rows[1].dir, "AB");
  EXPECT_EQ(directory_.Find({1, 1, 1})->rows, 2) << "the refused row is in no match";
  EXPECT_TRUE(std::regex_search(errors, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"
                                                   "insert error: refused\n")))
      << errors;
}

TEST_F(FieldReceiverTest, ABusyPortIsAnError) {
  ReceiverOptions options;
  options.port = receiver_->port();
  // Has no listeners and starts no thread: Open fails first, and the destructor's Stop then finds
  // nothing to join.
  Receiver second(log_->intake(), db_.database(), options);
  const kestrand::Status started = second.Start();
  EXPECT_EQ(started.error(),
            "listen udp :" + std::to_string(receiver_->port()) + ": bind: Address already in use");
}

}  // namespace
}  // namespace k4fieldlog
