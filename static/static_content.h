// The files compiled into kestrand (the tree "static/"). Nothing here is read
// from disk at run time.
#pragma once

#include <span>
#include <string_view>

namespace static_content {

struct File {
  std::string_view path;  // path inside the tree, e.g. "static/bootstrap.min.css"
  std::string_view data;
};

// Every embedded file, sorted by path.
std::span<const File> Files();

// The file at `path`, or nullptr when the tree has none.
const File* Find(std::string_view path);

}  // namespace static_content
