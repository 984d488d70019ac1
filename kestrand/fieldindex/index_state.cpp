/*
 * Boils readiness, the drop count and the build's progress down to the one state readers get,
 * asking the build only while the index is not ready.
 */
#include "kestrand/fieldindex/index_state.h"

#include <algorithm>
#include <chrono>

namespace fieldindex {
namespace {

constexpr std::chrono::seconds kRetryWhileReading{1};

}  // namespace

DirectoryState IndexState(bool ready, uint64_t dropped, const IndexBuild& build) {
  DirectoryState state;
  state.ready = ready;
  state.dropped = dropped;
  state.full = dropped > 0;
  if (ready) return state;
  const IndexBuild::Progress progress = build.progress();
  state.error = progress.error;
  state.retry_after = kRetryWhileReading;
  if (!progress.error.empty()) {
    // Rounded up, so 1.2 s left gives 2 s; a retry time already past gives zero or less, which the
    // floor below lifts to 1 s.
    const auto left = std::chrono::ceil<std::chrono::seconds>(progress.retry_at -
                                                              std::chrono::steady_clock::now());
    state.retry_after = std::max(left, kRetryWhileReading);
  }
  return state;
}

}  // namespace fieldindex
