/*
 * Compares whole reply strings, so the order of members, the spacing and the way numbers are
 * written are part of what these tests hold fixed. They build summaries, a directory state and a
 * short series by hand and pass them straight to the JSON functions, with no server or database. A
 * change to member order or number format fails here even if a JSON parser would read the same
 * values.
 */
#include "kestrand/matches/match_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace matches {
namespace {

TEST(MatchListJson, OneObjectPerMatchInTheOrderGiven) {
  EXPECT_EQ(MatchListJson({}),
            R"({"matches":[],"next":null,"directory":{"full":false,"dropped":0}})");
  // The second summary tries the edges: no fields, an empty last time, and a first time with
  // quotes and the byte 0xFF, which cannot occur in UTF-8. The answer must hold U+FFFD (EF BF BD)
  // in its place.
  const std::vector<fieldindex::MatchSummary> list = {
      {{1, 1, 5},
       {k4fieldlog::MakeFieldKey(1, 2), k4fieldlog::MakeFieldKey(1, 3)},
       "2024-05-06 12:00:00.250",
       "2024-05-06 12:02:15.750",
       12,
       14,
       99},
      {{8, 2, 1}, {}, "bad \"time\"\xFF", "", 0, 1, 3},
  };
  EXPECT_EQ(MatchListJson(list),
            R"({"matches":[)"
            R"({"round":1,"instance":1,"num":5,"fields":[{"fieldSet":1,"field":2},)"
            R"({"fieldSet":1,"field":3}],"first":"2024-05-06 12:00:00.250",)"
            R"("last":"2024-05-06 12:02:15.750","reports":12,"rows":14},)"
            R"({"round":8,"instance":2,"num":1,"fields":[],"first":"bad \"time\")"
            "\xEF\xBF\xBD"
            R"(","last":"","reports":0,"rows":1}],)"
            R"("next":null,"directory":{"full":false,"dropped":0}})");
}

TEST(MatchListJson, TheNextCursorAndTheDirectoryState) {
  fieldindex::DirectoryState full;
  full.ready = true;
  full.full = true;
  full.dropped = 12345;
  // The cursor is written as a JSON string, so a 64-bit value survives clients that keep numbers
  // as doubles.
  EXPECT_EQ(MatchListJson({}, 987654321, full),
            R"({"matches":[],"next":"987654321","directory":{"full":true,"dropped":12345}})");
  EXPECT_EQ(NotReadyJson("reading failed: \"x\"", std::chrono::seconds(8)),
            R"({"error":"reading failed: \"x\"","retryAfter":8})");
}

TEST(SeriesJson, ArraysPerTeamOverThePoints) {
  MatchSeries series;
  series.names = {"1234A", "(blank)", "x\"y", ""};
  MatchSample first;
  first.teams[0] = TeamSample{true, TeamMode::kAutonomous, 90, 200, -60};
  MatchSample second = first;
  second.millis = 1250;
  second.teams[0] = TeamSample{false, TeamMode::kDriverControl, 0, 0, -128};
  // Three samples but two chart points: "reports" counts the samples (3), while the arrays follow
  // the points (2). "leftOut" is left_out plus unreadable_times, 2 + 1 = 3.
  series.samples = {first, second, second};
  series.left_out = 2;
  series.unreadable_times = 1;
  const std::vector<MatchSample> points = {first, second};
  const std::string empty_team = R"("connected":[0,0],"mode":[0,0],"battery":[0,0],)"
                                 R"("quality":[0,0],"rssi":[0,0]})";
  EXPECT_EQ(SeriesJson(series, points),
            R"({"t":[0.0,1.25],)"
            R"("modes":["No mode","Disabled","Autonomous","Driver control"],"teams":[)"
            R"({"station":"Red 1","name":"1234A","colour":"#CC0000","connected":[1,0],)"
            R"("mode":[2,3],"battery":[90,0],"quality":[200,0],"rssi":[-60,-128]},)"
            R"j({"station":"Red 2","name":"(blank)","colour":"#CC0000",)j" +
                empty_team + R"(,{"station":"Blue 1","name":"x\"y","colour":"#0000CC",)" +
                empty_team + R"(,{"station":"Blue 2","name":"","colour":"#0000CC",)" + empty_team +
                R"(],"reports":3,"leftOut":3})");
}

}  // namespace
}  // namespace matches
