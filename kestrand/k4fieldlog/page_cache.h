// Rendered field pages, each kept with the version of the status table it
// was rendered from, so a page whose field has not reported since (and no
// new field has appeared) is sent again instead of rendered again. A field
// page is the costliest thing the web interface makes; many browsers on
// the same few fields ask for it over and over.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kestrand/base/mutex.h"
#include "kestrand/k4fieldlog/status_table.h"

namespace k4fieldlog {

// Pages kept at most, in bytes: a few hundred ordinary pages. Every field
// page lists every field, so a table of thousands of fields makes large
// pages; the cap keeps them from adding up.
inline constexpr size_t kPageCacheBytes = 8 * 1024 * 1024;

// Thread use: request threads, any number at once; mutex_ guards pages_ and
// bytes_. Pages are shared, immutable strings: a reader keeps its page while
// another thread replaces it.
class PageCache {
 public:
  explicit PageCache(size_t max_bytes = kPageCacheBytes) : max_bytes_(max_bytes) {}

  // The page of `key` rendered at `version`, or null.
  std::shared_ptr<const std::string> Find(FieldKey key, const PageVersion& version) const;

  // Keeps `page` as the page of `key` at `version`, unless a page of a later
  // version is already kept. When the pages would pass the cap, the cache
  // starts over empty; a page alone beyond the cap is not kept.
  void Store(FieldKey key, const PageVersion& version, std::shared_ptr<const std::string> page);

 private:
  struct Entry {
    PageVersion version;
    std::shared_ptr<const std::string> page;
  };
  const size_t max_bytes_;
  mutable kestrand::Mutex mutex_;
  std::map<FieldKey, Entry> pages_ GUARDED_BY(mutex_);
  size_t bytes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace k4fieldlog
