// What the match pages need of the match directory: the list, and whether a
// match is known. An interface, so the handlers' tests fill it by hand; the
// server's is the directory itself (DirectoryCatalog).
//
// Threads: request threads, several at once (the directory locks).
#pragma once

#include <optional>
#include <vector>

#include "kestrand/k4fieldlog/match_directory.h"

namespace matches {

using k4fieldlog::MatchSummary;

struct MatchLookup {
  enum class State { kFound, kUnknown, kNotReady };
  State state = State::kNotReady;
  MatchSummary summary;  // kFound only
};

class MatchCatalog {
 public:
  virtual ~MatchCatalog() = default;
  // Every match, newest first; nothing while the directory is being built.
  virtual std::optional<std::vector<MatchSummary>> List() const = 0;
  virtual MatchLookup Find(const k4fieldlog::MatchKey& key) const = 0;
};

class DirectoryCatalog final : public MatchCatalog {
 public:
  // `directory` must outlive the catalog.
  explicit DirectoryCatalog(const k4fieldlog::MatchDirectory& directory) : directory_(directory) {}

  std::optional<std::vector<MatchSummary>> List() const override { return directory_.List(); }
  MatchLookup Find(const k4fieldlog::MatchKey& key) const override;

 private:
  const k4fieldlog::MatchDirectory& directory_;
};

}  // namespace matches
