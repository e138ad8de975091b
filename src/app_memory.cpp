#include "app_memory.h"

// Any C library header defines __GLIBC__ when the library is glibc; without one the test below
// would always be false.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvi {

void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}

}  // namespace quorvi
