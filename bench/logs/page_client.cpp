/*
 * Turns a server URL into a port, sends timed GETs to that port and unpacks the JSON bodies that
 * come back. A body returned by PageClient::Get is what ReadPage takes. Network exceptions and
 * malformed JSON come back as text in an error field, so a caller looks at that field before it
 * uses the rest.
 */
#include "bench/logs/page_client.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <exception>

namespace logbench {

uint16_t PortOf(const std::string& url) {
  static constexpr char kScheme[] = "http://";
  if (url.rfind(kScheme, 0) != 0) return 0;
  const size_t colon = url.find(':', sizeof kScheme - 1);
  if (colon == std::string::npos) return 0;
  const long port = std::atol(url.c_str() + colon + 1);
  // The range is checked before the cast, because 65537 would wrap to port 1.
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

// When both attempts throw, status stays 0 and error holds the second failure.
Timed PageClient::Get(const std::string& target) {
  using Clock = std::chrono::steady_clock;
  Timed timed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto start = Clock::now();
    try {
      if (!client_) client_ = std::make_unique<testlib::Client>(port_);
      client_->Send("GET", target);
      testlib::Reply reply = client_->Receive();
      timed.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      timed.status = reply.status;
      timed.body = std::move(reply.body);
      timed.error.clear();
      const auto connection = reply.headers.find(boost::beast::http::field::connection);
      if (connection != reply.headers.end() && connection->value() == "close") client_.reset();
      return timed;
    } catch (const std::exception& e) {
      timed.error = "GET " + target + ": " + e.what();
      // The connection may be broken or hold half a reply, so the next attempt must start with a
      // new client.
      client_.reset();
    }
  }
  return timed;
}

// On an error the page may be partly filled: rows ahead of a bad one stay in the vectors.
Page ReadPage(const std::string& body) {
  Page page;
  rapidjson::Document doc;
  doc.Parse(body.data(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    page.error = "not a JSON object: " + body.substr(0, 120);
    return page;
  }
  const auto rows = doc.FindMember("rows");
  if (rows == doc.MemberEnd() || !rows->value.IsArray()) {
    page.error = "no \"rows\" array: " + body.substr(0, 120);
    return page;
  }
  for (const auto& row : rows->value.GetArray()) {
    // Presence and type are tested before each read, since RapidJSON asserts on a missing member
    // or a wrong type.
    if (!row.IsObject() || !row.HasMember("id") || !row["id"].IsInt64() ||
        !row.HasMember("message") || !row["message"].IsString() || !row.HasMember("host") ||
        !row.HasMember("timestamp") || !row["timestamp"].IsString() || !row["host"].IsString() ||
        !row.HasMember("level") || !row["level"].IsInt64()) {
      page.error = "a row without id, timestamp, host, level or message";
      return page;
    }
    // The five vectors grow together, so one index means the same row in each.
    page.ids.push_back(row["id"].GetInt64());
    page.messages.emplace_back(row["message"].GetString(), row["message"].GetStringLength());
    page.hosts.emplace_back(row["host"].GetString(), row["host"].GetStringLength());
    page.levels.push_back(row["level"].GetInt64());
    page.timestamps.emplace_back(row["timestamp"].GetString(), row["timestamp"].GetStringLength());
  }
  const auto next = doc.FindMember("next");
  if (next != doc.MemberEnd() && next->value.IsInt64()) page.next = next->value.GetInt64();
  const auto complete = doc.FindMember("complete");
  // The flag is required because Page starts with complete = true, and a body without it would
  // pass for a finished search.
  if (complete == doc.MemberEnd() || !complete->value.IsBool()) {
    page.error = "no \"complete\" flag";
    return page;
  }
  page.complete = complete->value.GetBool();
  const auto back = doc.FindMember("searchedBackTo");
  if (back != doc.MemberEnd() && back->value.IsObject() && back->value.HasMember("id") &&
      back->value["id"].IsInt64()) {
    page.searched_back_to = back->value["id"].GetInt64();
  }
  const auto matched = doc.FindMember("matched");
  if (matched != doc.MemberEnd() && matched->value.IsInt64()) {
    page.matched = matched->value.GetInt64();
  }
  const auto at_least = doc.FindMember("matchedAtLeast");
  if (at_least != doc.MemberEnd()) {
    if (at_least->value.IsBool()) {
      page.matched_at_least = at_least->value.GetBool() ? "true" : "false";
    } else if (at_least->value.IsInt64()) {
      page.matched_at_least = std::to_string(at_least->value.GetInt64());
    } else {
      // "?" marks a value of another type, while an empty string means the member was absent.
      page.matched_at_least = "?";
    }
  }
  if (!page.complete && !page.searched_back_to) {
    page.error = "an unfinished search without \"searchedBackTo\"";
  }
  return page;
}

// Nearest rank: adding 0.5 before the cast rounds the index. With 30 values, p 0.5 gives 0.5 * 29
// + 0.5 = 15, and p 0.99 gives 29.21, so index 29, the maximum. The input must be in ascending
// order and p within 0 to 1.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5)];
}

}  // namespace logbench
