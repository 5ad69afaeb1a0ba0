#pragma once

namespace qb {

// Hands memory that was freed back to the operating system where the allocator keeps it
// otherwise (glibc keeps freed blocks of every thread's heap for reuse, so a year of sales
// built and released once would stay in the process for good). Takes a few milliseconds:
// call it off the window's thread, after releasing something large. Does nothing elsewhere.
void releaseFreedMemory();

}  // namespace qb
