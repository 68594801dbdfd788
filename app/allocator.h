#pragma once

namespace allocator {

// Has the C library's allocator merge each small block as it is freed.
// By default glibc keeps freed small blocks aside ("fast bins") and merges
// all of them at its next large request: after a list of some 100,000
// schedule lines is freed, whichever read comes next (the tuned-frequency
// lookup of the on-air line) waited 0.3-0.9 s for millions of blocks to be
// merged. Called first thing by the program and its tools; does nothing
// with another C library.
void mergeFreedBlocksAtOnce();

} // namespace allocator
