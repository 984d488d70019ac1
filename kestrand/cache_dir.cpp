/*
 * Works out the per-user cache folder from environment values and creates folder paths one level
 * at a time. Only MakeFolders touches the disk; the path functions just build strings.
 */
#include "kestrand/cache_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrand {

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one look the same to callers.
  return value == nullptr ? std::string() : std::string(value);
}

Result<std::string> UserCacheDir(const EnvLookup& env, CacheLayout layout) {
  // No home directory, no per-user cache: field logging stays off, wherever
  // XDG_CACHE_HOME may point.
  const std::string home = env("HOME");
  if (home.empty()) return Status::Error("$HOME is not defined");
  if (layout == CacheLayout::kMacOS) return home + "/Library/Caches";
  const std::string xdg = env("XDG_CACHE_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  return home + "/.cache";
}

std::string FieldLogFolder(const std::string& cache_dir) { return cache_dir + "/Brackwell/Data"; }

Status MakeFolders(const std::string& path) {
  constexpr mode_t kFolderMode = 0755;  // before the umask
  std::string partial;
  size_t start = 0;
  // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one, from the leading slash, is
  // skipped.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    start = slash + 1;
    if (partial.empty()) continue;
    struct stat info {};
    if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // EEXIST is let through because another process may create the folder between the stat and
    // this call.
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      return Status::Error("mkdir " + partial + ": " + std::strerror(errno));
    }
  }
  return Status();
}

}  // namespace kestrand
