/*
 * Looks up and stores rendered pages, with the map and its byte total changed together under one
 * mutex, so bytes_ stays the sum of the kept page sizes.
 */
#include "kestrand/k4fieldlog/page_cache.h"

#include <utility>

namespace k4fieldlog {

std::shared_ptr<const std::string> PageCache::Find(FieldKey key, const PageVersion& version) const {
  kestrand::MutexLock lock(mutex_);
  auto it = pages_.find(key);
  // A page of another version stays in the map until Store replaces it or starts over.
  if (it == pages_.end() || !(it->second.version == version)) return nullptr;
  return it->second.page;
}

void PageCache::Store(FieldKey key, const PageVersion& version,
                      std::shared_ptr<const std::string> page) {
  const size_t size = page->size();
  if (size > max_bytes_) return;
  kestrand::MutexLock lock(mutex_);
  auto it = pages_.find(key);
  if (it != pages_.end()) {
    // Both counts only grow: a page rendered from an older table loses.
    const PageVersion& kept = it->second.version;
    if (kept.reports > version.reports || kept.fields > version.fields) return;
    // The replaced page leaves the total before the cap test: at cap 100 with 40 + 40 kept,
    // swapping a 40 for 50 gives 90 and clears nothing.
    bytes_ -= it->second.page->size();
    pages_.erase(it);
  }
  if (bytes_ + size > max_bytes_) {
    pages_.clear();
    bytes_ = 0;
  }
  bytes_ += size;
  pages_.emplace(key, Entry{version, std::move(page)});
}

}  // namespace k4fieldlog
