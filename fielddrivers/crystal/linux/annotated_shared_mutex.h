// A shared mutex clang's -Wthread-safety can check (the standard library's
// is not annotated), with its scoped reader and writer locks. The module's
// core is built on its own, for the Python host, so it carries this small
// equivalent of the server's annotated mutexes rather than depending on
// the server's base library.
#pragma once

#include <shared_mutex>

#if defined(__clang__)
#define ZARN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZARN_THREAD_ANNOTATION(x)
#endif

#define ZARN_CAPABILITY(name) ZARN_THREAD_ANNOTATION(capability(name))
#define ZARN_SCOPED_CAPABILITY ZARN_THREAD_ANNOTATION(scoped_lockable)
#define ZARN_GUARDED_BY(mutex) ZARN_THREAD_ANNOTATION(guarded_by(mutex))
#define ZARN_ACQUIRE(...) ZARN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZARN_ACQUIRE_SHARED(...) ZARN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define ZARN_RELEASE(...) ZARN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZARN_RELEASE_SHARED(...) ZARN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ZARN_EXCLUDES(...) ZARN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// Many readers or one writer.
class ZARN_CAPABILITY("shared mutex") AnnotatedSharedMutex {
 public:
  void Lock() ZARN_ACQUIRE() { mutex_.lock(); }
  void Unlock() ZARN_RELEASE() { mutex_.unlock(); }
  void LockShared() ZARN_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() ZARN_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

// Holds an AnnotatedSharedMutex exclusively for its scope.
class ZARN_SCOPED_CAPABILITY ExclusiveLock {
 public:
  explicit ExclusiveLock(AnnotatedSharedMutex& mutex) ZARN_ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.Lock();
  }
  ~ExclusiveLock() ZARN_RELEASE() { mutex_.Unlock(); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  AnnotatedSharedMutex& mutex_;
};

// Holds an AnnotatedSharedMutex shared for its scope.
class ZARN_SCOPED_CAPABILITY SharedLock {
 public:
  explicit SharedLock(AnnotatedSharedMutex& mutex) ZARN_ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_.LockShared();
  }
  ~SharedLock() ZARN_RELEASE() { mutex_.UnlockShared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  AnnotatedSharedMutex& mutex_;
};
