/*
 * Compares the whole JSON text with hand-written expectations, so a changed key, order or
 * separator fails as surely as a wrong value.
 */
#include "kestrand/live/status_json.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrand/live/testing/every_member_record.h"

namespace live {
namespace {

using testkit::ZeroTeamJson;

TEST(StatusJson, EveryMemberByNameInRecordOrderWithoutTheReservedByte) {
  EXPECT_EQ(StatusJson(testkit::EveryMemberSet()), testkit::EveryMemberSetJson());
}

TEST(StatusJson, AnAllZeroRecordHasEmptyListsAndZeros) {
  // The arguments are pasted in as JSON, so the two strings bring their own quotes and the number
  // has none.
  const std::string zero = ZeroTeamJson("0", R"("Unknown")", R"("")");
  EXPECT_EQ(StatusJson(k4field::SystemStatus{}),
            R"({"MessageContentInfo":{"Type":0,"PacketID":0},"TeamStatus":[)" + zero + "," +
                zero + "," + zero + "," + zero +
                R"(],"FieldStatus":[],"FieldRadioChannel":0,"ControlStatus":[],)"
                R"("FieldMatchTimer":0})");
}

}  // namespace
}  // namespace live
