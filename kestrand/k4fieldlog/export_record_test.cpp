/*
 * Checks the export and dump text against tables of inputs, with no database or network. Records
 * are made by setting fields of a fresh all-zero SystemStatus, so a column that a test leaves
 * alone must read blank or 0. TeamColumns cuts one team's block out of a record for comparison,
 * and testkit::EncodeReport supplies whole payloads for the decoding paths.
 */
#include "kestrand/k4fieldlog/export_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k4field/k4field.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace k4fieldlog {
namespace {

// The cases sit on both sides of each step: 1000 + 999 = 1999 gives 1 second, 1001 + 999 = 2000
// gives 2. The timer 4294966296 is the largest whose sum still fits in 32 bits; it gives 4294967
// s, or 71582:47, and one millisecond more wraps to 0.
TEST(FieldTime, RoundsUpToSecondsInWrappingArithmetic) {
  const struct {
    uint32_t timer_ms;
    std::string text;
  } cases[] = {
      {0, "0:00"},          {1, "0:01"},
      {1000, "0:01"},       {1001, "0:02"},
      {59001, "1:00"},      {60000, "1:00"},
      {105000, "1:45"},     {600000, "10:00"},
      {6000000, "100:00"},  {4294966296, "71582:47"},
      {4294967295, "0:00"},  // sum wraps
      {4294966297, "0:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timer_ms);
    EXPECT_EQ(FieldTime(c.timer_ms), c.text);
  }
}

// The expected names are put together from team and column parts, so a misspelt or swapped entry
// in the literal table shows up.
TEST(ExportHeader, NamesTheThirtyColumns) {
  std::vector<std::string> expected = {"Time", "FieldTime"};
  for (const char* team : {"T1", "T2", "T3", "T4"}) {
    for (const char* column :
         {"_Number", "_Conn", "_Flags", "_FieldState", "_Batt", "_RadioQual", "_RSSI"}) {
      expected.push_back(std::string(team) + column);
    }
  }
  EXPECT_EQ(std::vector<std::string>(ExportHeader().begin(), ExportHeader().end()), expected);
}

// The seven columns of team `t` (0 to 3).
std::vector<std::string> TeamColumns(const ExportRecord& r, size_t t) {
  // The end offset 9 is 2 + 7, one past the block: t = 1 covers columns 9 to 15.
  return std::vector<std::string>(r.begin() + 2 + 7 * t, r.begin() + 9 + 7 * t);
}

// The masks come in complementary pairs: 0x0017 holds the four status bits that count and 0xFFE8
// the rest, likewise 0x40 and 0xBF for the field bits and 0xE0 and 0x1F for the brain flags.
// Setting the complement must therefore leave the columns empty.
TEST(MakeExportRecord, TeamColumnsFollowTheFlagRules) {
  const struct {
    const char* name;
    uint16_t status;
    uint8_t field_bits;
    uint8_t brain;
    std::string conn, flags, state;
  } cases[] = {
      {"everything", 0x0001 | 0x0002 | 0x0004 | 0x0010, 0x40, 0xE0, "Y", "VPCS",
       "DisabledAutonDriver"},
      {"Zarnnet alone", 0x0002, 0, 0x20, "", "V", "Disabled"},
      {"connected only", 0x0001, 0, 0x01, "Y", "", ""},
      {"smartfield only", 0, 0x40, 0x80, "", "S", "Auton"},
      {"program and channel", 0x0004 | 0x0010, 0xBF, 0x40, "", "PC", "Driver"},
      {"other bits mean nothing", 0xFFE8, 0xBF, 0x1F, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k4field::SystemStatus s;
    s.TeamStatus[1].Status = k4field::TeamStatusFlags(c.status);
    s.TeamStatus[1].FieldBits = k4field::FieldBits(c.field_bits);
    s.TeamStatus[1].BrainFlags = k4field::BrainFlags(c.brain);
    const ExportRecord r = MakeExportRecord("2024-01-01 00:00:00.000", s);
    EXPECT_EQ(TeamColumns(r, 1),
              (std::vector<std::string>{"", c.conn, c.flags, c.state, "0", "0", "0"}));
    // Team 0 was not touched, so a value written into the wrong block would show here.
    EXPECT_EQ(TeamColumns(r, 0), (std::vector<std::string>{"", "", "", "", "0", "0", "0"}));
  }
}

TEST(MakeExportRecord, EachTeamAtItsColumnsWithTimeAndNumbers) {
  k4field::SystemStatus s;
  s.FieldMatchTimer = 105000;
  const char* names[] = {"1234A", "99", "a,b", "T4"};
  for (size_t t = 0; t < 4; ++t) {
    k4field::TeamStatus& team = s.TeamStatus[t];
    // Copies the characters without a terminator; the bytes after them are still zero from the
    // fresh record and must not appear in the column.
    std::copy_n(names[t], std::char_traits<char>::length(names[t]), team.TeamName.bytes.begin());
    // A different level for each team, 90 to 93, so that swapped blocks cannot pass.
    team.BatteryLevel = static_cast<uint8_t>(90 + t);
    team.RadioQuality = 200;
    // 0xC4 is 196, which as a signed byte is 196 - 256 = -60.
    team.RadioRSSI = static_cast<int8_t>(0xC4);
  }
  s.TeamStatus[3].RadioRSSI = 127;
  const ExportRecord r = MakeExportRecord("2024-05-06 12:34:56.789", s);
  EXPECT_EQ(r[0], "2024-05-06 12:34:56");
  EXPECT_EQ(r[1], "1:45");
  EXPECT_EQ(TeamColumns(r, 0), (std::vector<std::string>{"1234A", "", "", "", "90", "200", "-60"}));
  EXPECT_EQ(TeamColumns(r, 1), (std::vector<std::string>{"99", "", "", "", "91", "200", "-60"}));
  EXPECT_EQ(TeamColumns(r, 2), (std::vector<std::string>{"a,b", "", "", "", "92", "200", "-60"}));
  EXPECT_EQ(TeamColumns(r, 3), (std::vector<std::string>{"T4", "", "", "", "93", "200", "127"}));
}

TEST(MakeExportRecord, ShortPayloadExportsTheAllZeroRecord) {
  // Bytes of 0xFF rather than zeros: had any of them reached the record, some column would no
  // longer be blank or 0.
  const std::vector<uint8_t> ten(10, 0xFF);
  const ExportRecord r = MakeExportRecord("2024-05-06 12:34:56.789", ten);
  EXPECT_EQ(r[1], "0:00");
  for (size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(TeamColumns(r, t), (std::vector<std::string>{"", "", "", "", "0", "0", "0"}));
  }
  // A whole payload is decoded.
  const ExportRecord full =
      MakeExportRecord("2024-05-06 12:34:56.789", testkit::EncodeReport(testkit::SampleStatus(2)));
  EXPECT_EQ(full[2], "C0x");
}

TEST(DumpDataText, HexUnlessDecodingAStatusReport) {
  // 0x00 and 0x0F check that leading zero digits are kept.
  const std::vector<uint8_t> bytes = {0x00, 0x0F, 0xAB, 0xFF};
  const std::vector<uint8_t> report = testkit::EncodeReport(k4field::SystemStatus{});
  // The table compares with this computed text, so it tests which form is chosen; the last check
  // of the test pins how the text itself begins.
  const std::string zero_text = k4field::LabelledString(k4field::SystemStatus{});
  const struct {
    const char* name;
    std::string dir;
    std::vector<uint8_t> data;
    bool decode;
    std::string text;
  } cases[] = {
      {"hex", "R", bytes, false, "000fabff"},
      {"empty payload", "R", {}, false, ""},
      {"decoded report", "R", report, true, zero_text},
      {"decoded short report", "R", bytes, true, zero_text},
      {"other direction stays hex", "T", bytes, true, "000fabff"},
      {"two-byte dir stays hex", "\xC3\x88", bytes, true, "000fabff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DumpDataText(c.dir, c.data, c.decode), c.text);
  }
  EXPECT_TRUE(zero_text.starts_with("{MessageContentInfo:{Type:0 PacketID:0} TeamStatus:["));
}

}  // namespace
}  // namespace k4fieldlog
