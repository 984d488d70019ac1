# shellcheck shell=bash
# Sourced by the scripts that build (scripts/test.sh, fuzz/run.sh): puts
# ccache in front of the compilers when it is installed, set up so that a
# fresh clone in another folder hits what an earlier build stored. Nothing
# here is needed to build: a plain cmake never asks for ccache.
#
#   source scripts/compiler_cache.sh ROOT
#   cmake ... "${compiler_cache_flags[@]}"
#
# Every setting is an environment variable, so it holds on a machine with
# no ccache.conf and wins over whatever one says:
#   CCACHE_BASEDIR     paths under the checkout are hashed relative to the
#                      build folder, so the clone's folder name does not count
#   CCACHE_NOHASHDIR   the working directory is left out of the hash of
#                      objects with debug information, for the same reason
#   CCACHE_SLOPPINESS  what precompiled headers need (their defines, time
#                      macros), and include files' times, which a fresh
#                      clone renews without changing them
#   CCACHE_DIR         the user's cache and its settings, fixed while HOME is
#   CCACHE_CONFIGPATH  the user's: the portable build runs with another HOME
#                      and must still find and fill the same cache
compiler_cache_flags=()
if command -v ccache >/dev/null 2>&1; then
  if [ -z "${CCACHE_DIR:-}" ]; then
    user_config="${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf"
    if [ -z "${CCACHE_CONFIGPATH:-}" ] && [ -f "$user_config" ]; then
      export CCACHE_CONFIGPATH="$user_config"
    fi
    CCACHE_DIR="$(ccache --get-config cache_dir)"
    export CCACHE_DIR
  fi
  export CCACHE_BASEDIR="$1"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # shellcheck disable=SC2034 # used by the scripts that source this
  compiler_cache_flags=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
