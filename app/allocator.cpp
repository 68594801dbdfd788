#include "app/allocator.h"

// Any header of the C library tells which one it is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace allocator {

void mergeFreedBlocksAtOnce()
{
#if defined(__GLIBC__)
    // A fast bin limit of 0 turns the fast bins off.
    mallopt(M_MXFAST, 0);
#endif
}

} // namespace allocator
