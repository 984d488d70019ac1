// Clang's thread-safety annotations: which mutex guards a member, which
// lock a function needs or must not hold. Clang checks them at compile time
// (-Wthread-safety, on in the clang build); other compilers see nothing.
#pragma once

#if defined(__clang__)
#define KESTRAN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KESTRAN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) KESTRAN_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY KESTRAN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) KESTRAN_THREAD_ANNOTATION(guarded_by(mutex))
#define PT_GUARDED_BY(mutex) KESTRAN_THREAD_ANNOTATION(pt_guarded_by(mutex))
#define REQUIRES(...) KESTRAN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) KESTRAN_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) KESTRAN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) KESTRAN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) KESTRAN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) KESTRAN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) KESTRAN_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define EXCLUDES(...) KESTRAN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) KESTRAN_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KESTRAN_THREAD_ANNOTATION(no_thread_safety_analysis)
