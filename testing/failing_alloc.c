/* Preloaded into a test's process (LD_PRELOAD), fails one chosen allocation
 * of the C library's allocator, so that a test can fail each allocation of a
 * call in turn. The C++ allocator and the interpreter's own allocate through
 * malloc, so they fail with it.
 *
 * Built with FAILING_ALLOC_UNDER_ASAN for the AddressSanitizer build, it is
 * preloaded ahead of ASan's runtime and hands every allocation that does not
 * fail to ASan's allocator, so that each block is one ASan watches. ASan's
 * operator new and strdup do not allocate through malloc: it fails those
 * itself too.
 *
 * Armed from inside the process (failing_alloc_arm(n), through ctypes) or
 * from its start (FAILING_ALLOC_AT=n in the environment): the n-th
 * allocation from that point on fails, once, and every other succeeds.
 * With FAILING_ALLOC_REPORT=path too, an exit writes there how many
 * allocations were counted; with FAILING_ALLOC_TRACE=path, the failing
 * allocation writes there the return addresses of its callers, less the
 * program's load address (as addr2line takes them), so that a test can tell
 * where a crash that followed began. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef FAILING_ALLOC_UNDER_ASAN
#define ALLOCATOR(function) __interceptor_##function
#else
#define ALLOCATOR(function) __libc_##function
#endif

void* ALLOCATOR(malloc)(size_t size);
void* ALLOCATOR(calloc)(size_t count, size_t size);
void* ALLOCATOR(realloc)(void* pointer, size_t size);
void* ALLOCATOR(memalign)(size_t alignment, size_t size);
void* ALLOCATOR(valloc)(size_t size);
void* ALLOCATOR(pvalloc)(size_t size);

static atomic_long countdown;  /* allocations left before the failing one; 0: disarmed */
static atomic_long counted;    /* allocations since arming */
static atomic_int failed;

__attribute__((visibility("default"))) void failing_alloc_arm(long n) {
    atomic_store(&counted, 0);
    atomic_store(&failed, 0);
    atomic_store(&countdown, n);
}

/* Disarms; whether the armed allocation was reached, and failed. Takes no
 * argument, so that a caller's call makes no allocation before it. */
__attribute__((visibility("default"))) int failing_alloc_disarm(void) {
    atomic_store(&countdown, 0);
    return atomic_load(&failed);
}

/* Allocations made since arming. */
__attribute__((visibility("default"))) long failing_alloc_counted(void) {
    return atomic_load(&counted);
}

/* Whether the armed allocation was reached, and failed. */
__attribute__((visibility("default"))) int failing_alloc_failed(void) {
    return atomic_load(&failed);
}

static const char* tracePath;

__attribute__((constructor)) static void armFromEnvironment(void) {
    tracePath = getenv("FAILING_ALLOC_TRACE");
    if (tracePath != NULL) {
        void* frames[1];
        backtrace(frames, 1);  /* loads the unwinder now, not inside a failing malloc */
    }
    const char* at = getenv("FAILING_ALLOC_AT");
    if (at != NULL) failing_alloc_arm(strtol(at, NULL, 10));
}

/* Numbers written without stdio, which would allocate; a failed write
 * leaves the test without them, which it reports. */
static void writeNumbers(const char* path, const unsigned long* numbers, int count, int base) {
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) return;
    for (int i = 0; i < count; ++i) {
        char text[24];
        char* end = text + sizeof text;
        char* digit = end;
        *--digit = '\n';
        unsigned long value = numbers[i];
        do {
            *--digit = "0123456789abcdef"[value % (unsigned long)base];
            value /= (unsigned long)base;
        } while (value > 0);
        if (write(file, digit, (size_t)(end - digit)) < 0) break;
    }
    close(file);
}

__attribute__((destructor)) static void reportCount(void) {
    const char* path = getenv("FAILING_ALLOC_REPORT");
    const unsigned long count = (unsigned long)atomic_load(&counted);
    if (path != NULL) writeNumbers(path, &count, 1, 10);
}

static void traceFailure(void) {
    void* frames[32];
    unsigned long addresses[32];
    const int depth = backtrace(frames, 32);
    const unsigned long programAt = _r_debug.r_map->l_addr;  /* the first object is the program */
    for (int i = 0; i < depth; ++i) addresses[i] = (unsigned long)frames[i] - programAt;
    writeNumbers(tracePath, addresses, depth, 16);
}

/* True when this allocation is the one to fail. */
static int failsNow(void) {
    if (atomic_load_explicit(&countdown, memory_order_relaxed) == 0) return 0;
    atomic_fetch_add(&counted, 1);
    if (atomic_fetch_sub(&countdown, 1) != 1) return 0;
    atomic_store(&failed, 1);
    if (tracePath != NULL) traceFailure();
    errno = ENOMEM;
    return 1;
}

__attribute__((visibility("default"))) void* malloc(size_t size) {
    return failsNow() ? NULL : ALLOCATOR(malloc)(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    return failsNow() ? NULL : ALLOCATOR(calloc)(count, size);
}

/* A failed realloc leaves the block as it was. */
__attribute__((visibility("default"))) void* realloc(void* pointer, size_t size) {
    return failsNow() ? NULL : ALLOCATOR(realloc)(pointer, size);
}

__attribute__((visibility("default"))) void* reallocarray(void* pointer, size_t count,
                                                          size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(pointer, bytes);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    return failsNow() ? NULL : ALLOCATOR(memalign)(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment,
                                                          size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == NULL) return ENOMEM;
    *out = block;
    return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t size) {
    return failsNow() ? NULL : ALLOCATOR(valloc)(size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t size) {
    return failsNow() ? NULL : ALLOCATOR(pvalloc)(size);
}

#ifdef FAILING_ALLOC_UNDER_ASAN
char* __interceptor_strdup(const char* text);
char* __interceptor_strndup(const char* text, size_t most);

__attribute__((visibility("default"))) char* strdup(const char* text) {
    return failsNow() ? NULL : __interceptor_strdup(text);
}

__attribute__((visibility("default"))) char* strndup(const char* text, size_t most) {
    return failsNow() ? NULL : __interceptor_strndup(text, most);
}

/* ASan's operator new reports a failure and ends the process rather than
 * throw. Ours hands over to ASan's nothrow form, the next definition, so that
 * new and delete stay paired in its bookkeeping, and the throwing forms
 * throw std::bad_alloc on its NULL, as the C++ library's do. C++ names are
 * spelt mangled: nothrow_t arrives as an address, align_val_t as a size_t;
 * std::__throw_bad_alloc and std::nothrow are the C++ library's. */
typedef void* NewNothrow(size_t, const void*);
typedef void* NewAlignedNothrow(size_t, size_t, const void*);
_Noreturn void _ZSt17__throw_bad_allocv(void);
extern const struct nothrow_t _ZSt7nothrow;

/* ASan's definition of the operator named, looked up at its first call: the
 * C++ library may allocate before this library's constructor runs. */
static void* asanOperator(const char* name, void* _Atomic* slot) {
    void* definition = atomic_load(slot);
    if (definition == NULL) {
        definition = dlsym(RTLD_NEXT, name);
        atomic_store(slot, definition);
    }
    return definition;
}

#define ASAN_OPERATOR(type) ((type*)asanOperator(__func__, &asan))

__attribute__((visibility("default"))) void* _ZnwmRKSt9nothrow_t(size_t size, const void* tag) {
    static void* _Atomic asan;
    return failsNow() ? NULL : ASAN_OPERATOR(NewNothrow)(size, tag);
}

__attribute__((visibility("default"))) void* _ZnamRKSt9nothrow_t(size_t size, const void* tag) {
    static void* _Atomic asan;
    return failsNow() ? NULL : ASAN_OPERATOR(NewNothrow)(size, tag);
}

__attribute__((visibility("default"))) void* _ZnwmSt11align_val_tRKSt9nothrow_t(size_t size,
                                                                                size_t alignment,
                                                                                const void* tag) {
    static void* _Atomic asan;
    return failsNow() ? NULL : ASAN_OPERATOR(NewAlignedNothrow)(size, alignment, tag);
}

__attribute__((visibility("default"))) void* _ZnamSt11align_val_tRKSt9nothrow_t(size_t size,
                                                                                size_t alignment,
                                                                                const void* tag) {
    static void* _Atomic asan;
    return failsNow() ? NULL : ASAN_OPERATOR(NewAlignedNothrow)(size, alignment, tag);
}

static void* orThrow(void* block) {
    if (block == NULL) _ZSt17__throw_bad_allocv();
    return block;
}

__attribute__((visibility("default"))) void* _Znwm(size_t size) {
    return orThrow(_ZnwmRKSt9nothrow_t(size, &_ZSt7nothrow));
}

__attribute__((visibility("default"))) void* _Znam(size_t size) {
    return orThrow(_ZnamRKSt9nothrow_t(size, &_ZSt7nothrow));
}

__attribute__((visibility("default"))) void* _ZnwmSt11align_val_t(size_t size, size_t alignment) {
    return orThrow(_ZnwmSt11align_val_tRKSt9nothrow_t(size, alignment, &_ZSt7nothrow));
}

__attribute__((visibility("default"))) void* _ZnamSt11align_val_t(size_t size, size_t alignment) {
    return orThrow(_ZnamSt11align_val_tRKSt9nothrow_t(size, alignment, &_ZSt7nothrow));
}
#endif
