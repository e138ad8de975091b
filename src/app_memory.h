#pragma once
// Allocator settings of the program, made once at start.

namespace quorvi {

// Asks the allocator to keep freed memory for reuse rather than hand it back to the system. Pages
// rebuild lists of 100,000 records on every visit; on fresh memory each first touch of a page costs
// a fault, which here is most of the time of such a list. Called once at program start.
void keep_freed_memory();

}  // namespace quorvi
