// The allocator settings made at program start: memory freed by a large list stays with the
// process, so that the next list of the same size does not fault in fresh pages again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app_memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvi {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator ignores these settings
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(AppMemory, FreedListStaysWithTheProcess) {
#ifndef __GLIBC__
    GTEST_SKIP() << "settings of the GNU C library";
#else
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer replaces the allocator";
    keep_freed_memory();
    constexpr std::size_t kBlocks = 40000;  // 1 KB each: a list of records, about 40 MB
    std::vector<std::unique_ptr<char[]> > blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::make_unique<char[]>(1024));
        blocks.back()[0] = 1;
    }
    const std::size_t held = mallinfo2().arena;
    blocks.clear();
    // Without the settings the heap is cut back to about 128 KB above what is in use.
    EXPECT_GE(mallinfo2().arena, held) << "the freed heap went back to the system";
#endif
}

}  // namespace
}  // namespace quorvi
