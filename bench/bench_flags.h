// The command lines of the benchmark tools: "tool command --name value ...".
#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace bench {

using Flags = std::map<std::string, std::string>;

// The "--name value" pairs after the command.
inline Flags ReadFlags(int argc, char** argv) {
  Flags flags;
  for (int i = 2; i + 1 < argc; i += 2) flags[argv[i]] = argv[i + 1];
  return flags;
}

// The number given for `name`, or `fallback` when there is none.
inline long Flag(const Flags& flags, const char* name, long fallback) {
  const auto it = flags.find(name);
  return it == flags.end() ? fallback : std::atol(it->second.c_str());
}

}  // namespace bench
