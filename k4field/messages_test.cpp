/*
 * Tests of the text and JSON forms that messages.h declares, each driven by small tables of
 * values. Flag values go through ExpectForms, which checks the list, the joined text and the JSON
 * array against one case, so a new name in a flag table may break several expectations at once.
 * The radio, version and team name tests check the plain text and its JSON string side by side.
 */
#include "k4field/messages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace k4field {
namespace {

using Names = std::vector<std::string_view>;

struct FlagCase {
  const char* name;
  Names strings;
  std::string text;
  std::string json;
};

// Checks that the three forms of one flag value agree with the case.
template <typename Flags>
void ExpectForms(Flags flags, const FlagCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(Strings(flags), c.strings);
  EXPECT_EQ(String(flags), c.text);
  EXPECT_EQ(MarshalJSON(flags), c.json);
}

TEST(FlagSets, NamesInAscendingBitOrderAndUnnamedBitsHidden) {
  ExpectForms(TeamStatusFlags{0x0001 | 0x0002 | 0x4000},
              {"named bits", {"Connected", "Zarnnet", "AllGood"}, "Connected|Zarnnet|AllGood",
               R"(["Connected","Zarnnet","AllGood"])"});
  // 0x3C00 is bits 10 to 13, none of which has a name, so a value that is not zero still gives an
  // empty list.
  ExpectForms(TeamStatusFlags{0x3C00}, {"only unnamed team bits", {}, "", "[]"});
  // Bits 15, 10 and 9 are set. Bit 10 is unnamed and drops out, and bit 9 comes before bit 15
  // although the value is written the other way round.
  ExpectForms(TeamStatusFlags{0x8200 | 0x0400},
              {"top bits", {"BrainRadioFwGood", "SkillsApp"}, "BrainRadioFwGood|SkillsApp",
               R"(["BrainRadioFwGood","SkillsApp"])"});
  ExpectForms(TeamStatusFlags{0}, {"no team bits", {}, "", "[]"});
  ExpectForms(BrainFlags{0x10}, {"unnamed brain bit", {}, "", "[]"});
  // 0xA1 is bits 0, 5 and 7, listed from the lowest up.
  ExpectForms(BrainFlags{0xA1}, {"brain", {"ProgramActive", "Disabled", "Autonomous"},
                                 "ProgramActive|Disabled|Autonomous",
                                 R"(["ProgramActive","Disabled","Autonomous"])"});
  // 0x06 is bits 1 and 2, the two that the 0xFF case below leaves out of its six names.
  ExpectForms(FieldBits{0x06}, {"unnamed field bits", {}, "", "[]"});
  ExpectForms(FieldBits{0xFF},
              {"all field bits",
               {"Connected", "Disabled", "Autonomous", "DriverControl", "Smartfield", "Controller"},
               "Connected|Disabled|Autonomous|DriverControl|Smartfield|Controller",
               R"(["Connected","Disabled","Autonomous","DriverControl","Smartfield","Controller"])"});
  ExpectForms(FieldStatus{0x7E}, {"unnamed status bits", {}, "", "[]"});
  ExpectForms(FieldStatus{0xFF},
              {"field status", {"Active", "Skills"}, "Active|Skills", R"(["Active","Skills"])"});
  ExpectForms(ControlStatus{0xFC}, {"unnamed control bits", {}, "", "[]"});
  ExpectForms(ControlStatus{0x02}, {"control", {"DriverSkillsRequest"}, "DriverSkillsRequest",
                                    R"(["DriverSkillsRequest"])"});
}

TEST(RadioTypeForms, NamedAndNumbered) {
  struct Case {
    int value;
    std::string text;
  };
  for (const Case& c : {Case{0, "Unknown"}, Case{1, "ZARNnet3"}, Case{2, "Bluetooth"},
                        Case{3, "RadioType(3)"}, Case{7, "RadioType(7)"},
                        Case{255, "RadioType(255)"}}) {
    // 255 is the largest value the one-byte type holds; 3 is the first one past the named kinds.
    EXPECT_EQ(String(RadioType(c.value)), c.text);
    EXPECT_EQ(MarshalJSON(RadioType(c.value)), "\"" + c.text + "\"");
  }
}

TEST(ZARNosVersionForms, FourBytesFromTheTop) {
  struct Case {
    uint32_t value;
    std::string text;
  };
  // 256 is 0x00000100, so only the third byte is 1 and the text is "0.0.1b0". Only a value of 0 in
  // all four bytes reads "Unknown"; a lone beta of 1 still prints in full.
  for (const Case& c : {Case{0, "Unknown"}, Case{0x01020304, "1.2.3b4"}, Case{256, "0.0.1b0"},
                        Case{1, "0.0.0b1"}, Case{0xFFFFFFFF, "255.255.255b255"}}) {
    EXPECT_EQ(String(ZARNosVersion{c.value}), c.text);
    EXPECT_EQ(MarshalJSON(ZARNosVersion{c.value}), "\"" + c.text + "\"");
  }
}

// `bytes` must hold no more than 10 characters, because the loop indexes the array without a
// check. A shorter text leaves the rest at the NUL bytes the name starts with.
TeamName NameOf(std::string_view bytes) {
  TeamName name;
  for (size_t i = 0; i < bytes.size(); ++i) name.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return name;
}

TEST(TeamNameForms, StripsNulFromBothEndsOnly) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;  // up to 10, NUL padded
    std::string text;
    std::string json;
  };
  // The `s` suffix keeps NUL bytes that a plain literal would end at. The literals are split where
  // the next character would join the escape: "\0" followed by 34 would be the single octal escape
  // \034, and "\xc3" followed by B would take B as a hex digit.
  const Case cases[] = {
      {"padded", "1234A", "1234A", R"("1234A")"},
      {"all NUL", "", "", R"("")"},
      {"leading NUL", "\0\0" "99X"s, "99X", R"("99X")"},
      {"inner NUL", "12\0" "34"s, "12\0" "34"s, R"("12\u000034")"},
      {"full ten", "0123456789", "0123456789", R"("0123456789")"},
      {"html", "<a>&\"\\", "<a>&\"\\", R"("\u003ca\u003e\u0026\"\\")"},
      {"ill-formed UTF-8", "A\xff\xc3" "B", "A\xff\xc3" "B", R"("A\ufffd\ufffdB")"},
      {"UTF-8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"controls", "\n\t\x01\x7f", "\n\t\x01\x7f", "\"\\n\\t\\u0001\x7f\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TeamName name = NameOf(c.bytes);
    // The plain text keeps the name's bytes even where they are ill-formed UTF-8; only the JSON
    // form replaces them, so the two expectations differ for "A\xff\xc3B".
    EXPECT_EQ(String(name), c.text);
    EXPECT_EQ(MarshalJSON(name), c.json);
  }
}

}  // namespace
}  // namespace k4field
