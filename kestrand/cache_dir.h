// The per-user cache folder. On Linux $XDG_CACHE_HOME when it is an
// absolute path, else $HOME/.cache; on macOS $HOME/Library/Caches. The
// field log database lives below it.
#pragma once

#include <functional>
#include <string>

#include "kestrand/base/platform.h"
#include "kestrand/base/status.h"

namespace kestrand {

// Reads one environment variable; empty when unset. A seam for tests.
using EnvLookup = std::function<std::string(const char* name)>;

// The process environment.
std::string GetEnv(const char* name);

// Returns the cache folder, or the error "$HOME is not defined" without a
// home directory (whatever XDG_CACHE_HOME says). Both layouts are built on
// every platform, so each is tested everywhere.
Result<std::string> UserCacheDir(const EnvLookup& env = GetEnv,
                                 CacheLayout layout = kHostCacheLayout);

// <cache>/Brackwell/Data: the folder of the field log database.
std::string FieldLogFolder(const std::string& cache_dir);

// Creates `path` and any missing parents with permissions 0755.
Status MakeFolders(const std::string& path);

}  // namespace kestrand
