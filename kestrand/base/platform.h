// Which facilities of the operating system kestrand uses, decided in one
// place. Linux with glibc has them all; elsewhere (macOS on the tournament
// computers) the portable paths run. KESTRAN_FORCE_PORTABLE, set by the
// CMake switch KESTRAN_PORTABLE, takes the portable paths on Linux too, so
// they are compiled and tested on the build machines.
#pragma once

#if defined(__linux__) && !defined(KESTRAN_FORCE_PORTABLE)
// recvmmsg: a batch of datagrams per system call. Elsewhere one recvfrom
// per datagram, in the same loop.
#define KESTRAN_HAVE_RECVMMSG 1
// eventfd: the descriptor that wakes a receive thread. Elsewhere a pipe.
#define KESTRAN_HAVE_EVENTFD 1
#else
#define KESTRAN_HAVE_RECVMMSG 0
#define KESTRAN_HAVE_EVENTFD 0
#endif

#if defined(__GLIBC__) && !defined(KESTRAN_FORCE_PORTABLE)
// mallopt(M_MMAP_THRESHOLD): large buffers handed back to the system when
// freed. Other C libraries choose for themselves.
#define KESTRAN_HAVE_MALLOPT 1
#else
#define KESTRAN_HAVE_MALLOPT 0
#endif

namespace kestrand {

// Where the per-user cache folder lives: the XDG rules on Linux,
// ~/Library/Caches on macOS.
enum class CacheLayout { kXdg, kMacOS };

#if defined(__APPLE__)
inline constexpr CacheLayout kHostCacheLayout = CacheLayout::kMacOS;
#else
inline constexpr CacheLayout kHostCacheLayout = CacheLayout::kXdg;
#endif

}  // namespace kestrand
