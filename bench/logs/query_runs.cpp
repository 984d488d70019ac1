/*
 * Asks the server for pages and histograms, times the requests and holds the answers against those
 * worked out from the fill plan. RunQuery checks each row by its columns, then the collected
 * rowids in order, then the match count; RunHistogram checks the sum of the counts. Both return
 * false when a request fails or its body cannot be used, while a wrong answer still returns true
 * with the sample marked. Query samples can pass through WriteSample and ReadSamples as text lines
 * before PrintQueryReport groups them by kind.
 */
#include "bench/logs/query_runs.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace logbench {
namespace {

// Whether the page's row `i` is one `kind` can answer, by its columns.
bool RowFits(const QueryKind& kind, const Page& page, size_t i) {
  if (!kind.word.empty() && !HoldsWord(page.messages[i], kind.word)) return false;
  if (!kind.host.empty() && page.hosts[i] != kind.host) return false;
  if (kind.max_level >= 0 && page.levels[i] > kind.max_level) return false;
  if (kind.by_time) {
    // Times are compared as text, which works only while the order of the strings is the order of
    // the times.
    const std::string& at = page.timestamps[i];
    if (at < StoredTime(kind.since_millis) || at >= StoredTime(kind.until_millis)) return false;
  }
  return true;
}

std::string Target(const std::string& path, const QueryKind& kind) {
  return kind.query.empty() ? path : path + "?" + kind.query;
}

std::vector<double> Sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

// Takes the first number of the file; the result stays 0 when the file cannot be opened.
double LoadAverage() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  file >> load;
  return load;
}

bool RunQuery(PageClient& client, const QueryKind& kind, const Answer& answer, RunSample& sample,
              std::string& error) {
  sample = RunSample{.kind = kind.name};
  std::vector<int64_t> found;
  std::string target = Target("/api/logs", kind);
  for (;;) {
    const Timed timed = client.Get(target);
    if (timed.status != 200) {
      error = "GET " + target + ": status " + std::to_string(timed.status) + " " +
              (timed.error.empty() ? timed.body.substr(0, 200) : timed.error);
      return false;
    }
    const Page page = ReadPage(timed.body);
    if (!page.error.empty()) {
      error = "GET " + target + ": " + page.error;
      return false;
    }
    if (sample.requests == 0) sample.first_ms = timed.ms;
    ++sample.requests;
    sample.total_ms += timed.ms;
    // Overwritten by each request, so the count judged after the loop is the one the last response
    // gave.
    sample.matched = page.matched;
    sample.matched_at_least = page.matched_at_least;
    for (size_t i = 0; i < page.ids.size(); ++i) {
      // Only the first unfit row is reported; the run goes on, so its requests and times are still
      // measured in full.
      if (!RowFits(kind, page, i) && !sample.wrong) {
        sample.wrong = true;
        error = "GET " + target + " answered row " + std::to_string(page.ids[i]) + " (" +
                page.timestamps[i] + ", " + page.hosts[i] + ", level " +
                std::to_string(page.levels[i]) + "): " + page.messages[i];
      }
      found.push_back(page.ids[i]);
    }
    // A kind that matches nothing holds its rows only once the search is
    // complete.
    const bool holds = !answer.newest.empty() && found.size() >= answer.newest.size();
    // A response without `next` also ends the run, as there is no rowid to continue from.
    if (holds || page.complete || !page.next) break;
    if (sample.requests >= kMaxFollowedRequests) {
      sample.capped = true;
      break;
    }
    // Built afresh from the kind each time, so the target carries one `before` and not one for
    // each request made. The newest kind has no query text, so there `before` opens the query with
    // "?".
    target = Target("/api/logs", kind);
    target +=
        (kind.query.empty() ? "?" : "&") + std::string("before=") + std::to_string(*page.next);
  }
  // The last response may bring more rows than the answer's page: with 130 found and 100 wanted,
  // the first 100 are compared.
  sample.rows = std::min(found.size(), answer.newest.size());
  found.resize(sample.rows);
  // Lists of different length compare unequal, so a search that ended short is wrong too. A capped
  // run is let off because it stopped before its rows were all found, and an earlier error is
  // kept.
  if (!sample.capped && !sample.wrong &&
      !std::equal(found.begin(), found.end(), answer.newest.begin(), answer.newest.end())) {
    sample.wrong = true;
    // After the resize `found` is no longer than the answer, and the two differ, so `at` stops at
    // a valid index of the answer. With 3 of 5 rows found and all 3 right, `at` is 3 and the
    // message calls the 4th missing.
    size_t at = 0;
    while (at < found.size() && found[at] == answer.newest[at]) ++at;
    error = Target("/api/logs", kind) + ": found " + std::to_string(found.size()) + " of " +
            std::to_string(answer.newest.size()) + " rows; the " + std::to_string(at + 1) +
            "th is " + (at < found.size() ? std::to_string(found[at]) : "missing") + ", want " +
            std::to_string(answer.newest[at]);
  }
  // A count marked as a lower bound cannot be held to the exact total, and totals above 10,000 are
  // not compared.
  if (sample.matched && sample.matched_at_least != "true" && *sample.matched != answer.total &&
      answer.total <= 10000 && !sample.wrong) {
    sample.wrong = true;
    error = Target("/api/logs", kind) + ": matched " + std::to_string(*sample.matched) + ", want " +
            std::to_string(answer.total);
  }
  sample.load = LoadAverage();
  return true;
}

bool RunHistogram(PageClient& client, const QueryKind& kind, const Answer& answer,
                  HistogramSample& sample, std::string& error) {
  sample = HistogramSample{};
  const std::string target = Target("/api/logs/histogram", kind);
  const Timed timed = client.Get(target);
  if (timed.status != 200) {
    error = "GET " + target + ": status " + std::to_string(timed.status) + " " +
            (timed.error.empty() ? timed.body.substr(0, 200) : timed.error);
    return false;
  }
  sample.ms = timed.ms;
  rapidjson::Document doc;
  doc.Parse(timed.body.data(), timed.body.size());
  // Each member's presence is tested before it is read, since operator[] on a missing member is an
  // assertion failure in RapidJSON.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("counts") ||
      !doc["counts"].IsArray() || !doc.HasMember("t") || !doc["t"].IsArray() ||
      doc["t"].Size() != doc["counts"].Size()) {
    error = "GET " + target + ": want t and counts of one length: " + timed.body.substr(0, 200);
    return false;
  }
  for (const auto& count : doc["counts"].GetArray()) {
    if (count.IsInt64()) sample.counted += count.GetInt64();
  }
  sample.buckets = doc["counts"].Size();
  if (doc.HasMember("unindexedRows") && doc["unindexedRows"].IsInt64()) {
    sample.unindexed = doc["unindexedRows"].GetInt64();
  }
  // A response that does not say `complete` as a boolean is taken as counted to the end.
  sample.complete =
      !doc.HasMember("complete") || !doc["complete"].IsBool() || doc["complete"].GetBool();
  // Rows outside the index or a count cut short can leave the sum below the total, so only a full
  // count is judged.
  if (sample.unindexed == 0 && sample.complete && sample.counted != answer.total) {
    sample.wrong = true;
    error = "GET " + target + ": counts add up to " + std::to_string(sample.counted) + ", want " +
            std::to_string(answer.total);
  }
  sample.load = LoadAverage();
  return true;
}

void WriteSample(std::FILE* file, const RunSample& s) {
  // ReadSamples splits on whitespace and reads these ten fields in this order, so change both
  // together. An absent count is written as -1 and an empty `matched_at_least` as "-", because an
  // empty field would shift those after it; a kind's name must hold no space for the same reason.
  std::fprintf(file, "%s %d %.3f %.3f %zu %d %d %lld %s %.2f\n", s.kind.c_str(), s.requests,
               s.total_ms, s.first_ms, s.rows, s.capped ? 1 : 0, s.wrong ? 1 : 0,
               s.matched ? static_cast<long long>(*s.matched) : -1LL,
               s.matched_at_least.empty() ? "-" : s.matched_at_least.c_str(), s.load);
}

std::vector<RunSample> ReadSamples(const std::string& path, std::string& error) {
  std::vector<RunSample> samples;
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return samples;
  }
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    RunSample s;
    int capped = 0, wrong = 0;
    long long matched = -1;
    // One bad line, a blank one included, discards the samples already read. An empty file gives
    // no samples and no error, so callers tell the cases apart by `error`.
    if (!(fields >> s.kind >> s.requests >> s.total_ms >> s.first_ms >> s.rows >> capped >> wrong >>
          matched >> s.matched_at_least >> s.load)) {
      error = path + ": not a sample line: " + line;
      return {};
    }
    s.capped = capped != 0;
    s.wrong = wrong != 0;
    if (matched >= 0) s.matched = matched;
    if (s.matched_at_least == "-") s.matched_at_least.clear();
    samples.push_back(s);
  }
  return samples;
}

// Answers are looked up by the index of their kind, so both lists must be in the same order.
void PrintQueryReport(const std::vector<QueryKind>& kinds, const std::vector<Answer>& answers,
                      const std::vector<RunSample>& samples) {
  for (size_t k = 0; k < kinds.size(); ++k) {
    std::vector<double> total, first, requests, load;
    size_t rows = 0;
    int capped = 0, wrong = 0;
    std::map<std::string, int> matched;
    for (const RunSample& s : samples) {
      if (s.kind != kinds[k].name) continue;
      total.push_back(s.total_ms);
      first.push_back(s.first_ms);
      requests.push_back(s.requests);
      load.push_back(s.load);
      // The report shows the row count of the kind's last sample, not a figure over the runs.
      rows = s.rows;
      capped += s.capped ? 1 : 0;
      wrong += s.wrong ? 1 : 0;
      std::string said = s.matched ? std::to_string(*s.matched) : "-";
      if (!s.matched_at_least.empty()) said += " (at least: " + s.matched_at_least + ")";
      // Runs are grouped by what the server said: three runs saying 20 and one saying 19 print as
      // "19 x1, 20 x3", while four that agree print just "20".
      ++matched[said];
    }
    // Kinds without samples get no line; this also keeps front() and back() below off an empty
    // list.
    if (total.empty()) continue;
    total = Sorted(total);
    first = Sorted(first);
    requests = Sorted(requests);
    // The sort is what makes front() and back() the lowest and highest load.
    load = Sorted(load);
    std::string said;
    for (const auto& [text, runs] : matched) {
      said += (said.empty() ? "" : ", ") + text +
              (matched.size() > 1 ? " x" + std::to_string(runs) : "");
    }
    // The strings built in the arguments last until the printf call ends, so their c_str()
    // pointers hold here but would dangle if stored in a variable first.
    std::printf(
        "%-10s %-48s %2zu runs: requests p50 %.0f max %.0f; total ms p50 %.1f p99 %.1f max %.1f; "
        "first ms p50 %.1f p99 %.1f; rows %zu of %zu (%lld match); matched %s; load "
        "%.1f-%.1f%s%s\n",
        kinds[k].name.c_str(), ("/api/logs?" + kinds[k].query).c_str(), total.size(),
        Percentile(requests, 0.5), Percentile(requests, 1.0), Percentile(total, 0.5),
        Percentile(total, 0.99), Percentile(total, 1.0), Percentile(first, 0.5),
        Percentile(first, 0.99), rows, answers[k].newest.size(),
        static_cast<long long>(answers[k].total), said.c_str(), load.front(), load.back(),
        capped ? (" CAPPED at " + std::to_string(kMaxFollowedRequests) + " requests in " +
                  std::to_string(capped) + " runs")
                     .c_str()
               : "",
        wrong ? (" WRONG rows in " + std::to_string(wrong) + " runs").c_str() : "");
  }
}

}  // namespace logbench
