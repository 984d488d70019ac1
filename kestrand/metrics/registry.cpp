/*
 * Keeps metric families in memory and writes them out as exposition text. The public Add functions
 * each wrap their value source in a Series and pass it to one private function, which files it
 * under its family by name. Render walks families and series in stored order and asks each source
 * for its value only then, so no value is kept between calls. Adding and rendering hold the same
 * mutex throughout, so a scrape never meets a half-added series.
 */
#include "kestrand/metrics/registry.h"

#include <charconv>
#include <cmath>

namespace metrics {
namespace {

// A sample value: integers exactly, other numbers in their shortest form.
void AppendNumber(std::string& out, double value) {
  // to_chars would spell these values in lower case, so the format's own spellings are written by
  // hand.
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    // The shortest form that reads back as the same double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so the buffer cannot run out. 2.5 gives "2.5" and 12345678901.0
    // gives "12345678901".
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero; the end pointer alone gives the length.
    out.append(text, end.ptr);
  }
}

// Separate from the double version so that counts above 2^53 keep every digit.
void AppendNumber(std::string& out, uint64_t value) { out += std::to_string(value); }

// Label values escape backslash, double quote and line feed; help text
// escapes backslash and line feed.
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// `name{labels,extra}` (no braces without labels).
void AppendSeriesName(std::string& out, std::string_view name, std::string_view suffix,
                      const Labels& labels, const std::pair<std::string, std::string>* extra) {
  out.append(name).append(suffix);
  // A histogram bucket passes `extra`, so it gets braces even when its series has no labels.
  if (labels.empty() && extra == nullptr) return;
  out += '{';
  bool first = true;
  // Both uses below share `first`, so a comma falls only between labels:
  // {intake="gelf",le="0.25"}. Label names go out as they are; only values are escaped.
  const auto append_label = [&](const std::pair<std::string, std::string>& label) {
    if (!first) out += ',';
    first = false;
    out.append(label.first).append("=\"");
    AppendEscaped(out, label.second, true);
    out += '"';
  };
  for (const auto& label : labels) append_label(label);
  if (extra != nullptr) append_label(*extra);
  out += '}';
}

std::string BoundText(double bound) {
  std::string text;
  AppendNumber(text, bound);
  return text;
}

}  // namespace

void Registry::AddCounter(std::string_view name, std::string_view help, Labels labels,
                          const Counter& counter) {
  Add(name, help, Type::kCounter, Series{std::move(labels), &counter});
}

void Registry::AddCounter(std::string_view name, std::string_view help, Labels labels,
                          std::function<uint64_t()> read) {
  // The variant holds functions returning double, so the integer reader is wrapped. Counts are
  // exact up to 2^53; larger ones may be rounded.
  Add(name, help, Type::kCounter,
      Series{std::move(labels), std::function<double()>([read = std::move(read)] {
               return static_cast<double>(read());
             })});
}

void Registry::AddGauge(std::string_view name, std::string_view help, Labels labels,
                        std::function<double()> read) {
  Add(name, help, Type::kGauge, Series{std::move(labels), std::move(read)});
}

void Registry::AddHistogram(std::string_view name, std::string_view help, Labels labels,
                            const Histogram& histogram) {
  Add(name, help, Type::kHistogram, Series{std::move(labels), &histogram});
}

// On a name match the new help and type are dropped without being compared, and only the series is
// kept.
void Registry::Add(std::string_view name, std::string_view help, Type type, Series series) {
  kestrand::MutexLock lock(mutex_);
  for (Family& family : families_) {
    if (family.name == name) {
      family.series.push_back(std::move(series));
      return;
    }
  }
  families_.push_back(Family{std::string(name), std::string(help), type, {}});
  families_.back().series.push_back(std::move(series));
}

std::string Registry::Render() const {
  std::string out;
  kestrand::MutexLock lock(mutex_);
  for (const Family& family : families_) {
    out.append("# HELP ").append(family.name).append(" ");
    AppendEscaped(out, family.help, false);
    out.append("\n# TYPE ").append(family.name).append(" ");
    switch (family.type) {
      case Type::kCounter:
        out += "counter";
        break;
      case Type::kGauge:
        out += "gauge";
        break;
      case Type::kHistogram:
        out += "histogram";
        break;
    }
    out += '\n';
    for (const Series& series : family.series) RenderSeries(out, family, series);
  }
  return out;
}

void Registry::RenderSeries(std::string& out, const Family& family, const Series& series) {
  if (const Counter* const* counter = std::get_if<const Counter*>(&series.source)) {
    AppendSeriesName(out, family.name, "", series.labels, nullptr);
    out += ' ';
    AppendNumber(out, (*counter)->value());
    out += '\n';
    return;
  }
  // Gauges and function counters both end here; the family's type matters only for the TYPE line.
  if (const auto* read = std::get_if<std::function<double()>>(&series.source)) {
    AppendSeriesName(out, family.name, "", series.labels, nullptr);
    out += ' ';
    AppendNumber(out, (*read)());
    out += '\n';
    return;
  }
  // One Reading feeds the bucket, sum and count lines, so they all come from the same read.
  const Histogram::Reading reading = std::get<const Histogram*>(series.source)->Read();
  for (size_t i = 0; i < reading.cumulative.size(); ++i) {
    // `cumulative` has one entry more than `upper_bounds`. With bounds 0.25, 1 and 4, i == 3 is
    // the +Inf bucket, and upper_bounds[3] is not touched.
    const bool last = i == reading.upper_bounds.size();
    const std::pair<std::string, std::string> le{
        "le", last ? "+Inf" : BoundText(reading.upper_bounds[i])};
    AppendSeriesName(out, family.name, "_bucket", series.labels, &le);
    out += ' ';
    AppendNumber(out, reading.cumulative[i]);
    out += '\n';
  }
  AppendSeriesName(out, family.name, "_sum", series.labels, nullptr);
  out += ' ';
  AppendNumber(out, reading.sum);
  out += '\n';
  AppendSeriesName(out, family.name, "_count", series.labels, nullptr);
  out += ' ';
  AppendNumber(out, reading.count);
  out += '\n';
}

}  // namespace metrics
