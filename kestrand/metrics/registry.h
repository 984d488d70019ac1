// The metrics the server exposes, and their text in the Prometheus
// exposition format (version 0.0.4).
//
// A metric family is a name, a help line and a type; each series of it is a
// set of labels and the source of its value, read when the text is made: a
// Counter or Histogram that the intake bumps, or a function that reads a
// gauge (a queue's depth). Series are shown in the order they were added,
// grouped under their family, the families in the order they first came.
//
// Threads: Add* and Render from any thread; `mutex_` guards `families_`.
// Render calls gauge functions under it, so they must not add metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/metrics/counter.h"
#include "kestrand/metrics/histogram.h"

namespace metrics {

// The Content-Type of the text Render makes.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

using Labels = std::vector<std::pair<std::string, std::string>>;

class Registry {
 public:
  // `name` (with its "_total" ending) and `help` as the text shows them. A
  // name added again gets one more series under its first help and type.
  // The counter or histogram must outlive the registry.
  void AddCounter(std::string_view name, std::string_view help, Labels labels,
                  const Counter& counter);
  // A counter another part keeps its own way (under its lock), read when
  // the text is made; `read` must never go down.
  void AddCounter(std::string_view name, std::string_view help, Labels labels,
                  std::function<uint64_t()> read);
  void AddGauge(std::string_view name, std::string_view help, Labels labels,
                std::function<double()> read);
  void AddHistogram(std::string_view name, std::string_view help, Labels labels,
                    const Histogram& histogram);

  // Every family with its series, as exposition text.
  std::string Render() const;

 private:
  enum class Type { kCounter, kGauge, kHistogram };
  using Source = std::variant<const Counter*, std::function<double()>, const Histogram*>;
  struct Series {
    Labels labels;
    Source source;
  };
  struct Family {
    std::string name;
    std::string help;
    Type type;
    std::vector<Series> series;
  };
  void Add(std::string_view name, std::string_view help, Type type, Series series);
  static void RenderSeries(std::string& out, const Family& family, const Series& series);

  mutable kestrand::Mutex mutex_;
  std::vector<Family> families_ GUARDED_BY(mutex_);
};

}  // namespace metrics
