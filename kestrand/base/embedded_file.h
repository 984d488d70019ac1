// A file compiled into the program (cmake/KestranEmbed.cmake generates the
// tables), and the lookup by name. Every folder that embeds files uses this
// one type, so the template set and the static files read the same tables.
// Immutable after start; any thread.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace kestrand {

struct EmbeddedFile {
  std::string_view name;  // the file name, with the embedding's prefix ("static/live.js")
  std::string_view data;  // the bytes, as they were in the source tree
};

// The file named exactly `name` in `files` (sorted by name, as the generated
// tables are), or nullptr when there is none.
inline const EmbeddedFile* FindEmbeddedFile(std::span<const EmbeddedFile> files,
                                            std::string_view name) {
  const auto it = std::lower_bound(
      files.begin(), files.end(), name,
      [](const EmbeddedFile& file, std::string_view wanted) { return file.name < wanted; });
  return it != files.end() && it->name == name ? &*it : nullptr;
}

}  // namespace kestrand
