// Faults of the file system for the code under test, injected from the test
// build's own seam: the test binary is linked with the system's open, write,
// and close wrapped (CMakeLists.txt), so the game's code stays as it
// ships and meets each fault where the system would give it. A fault waits
// for the next file the code opens for writing, and every fault left is
// cleared after each test.
#pragma once

#include <cerrno>
#include <cstddef>

namespace file_faults {

// The next file created for writing (a new or an unnamed one) cannot be made: its open fails with `error`.
void fail_next_create(int error = ENOSPC);
// The next file opened for writing takes `bytes` bytes, then its writes fail with `error` (a disk that fills up).
void fail_next_writes_after(std::size_t bytes, int error = ENOSPC);
// Unnamed files (O_TMPFILE) cannot be made, as on a file system without them (FUSE, FAT): such opens fail with
// EOPNOTSUPP until cleared.
void refuse_unnamed_files();
// Runs `before_write` once, just before the next write into a file opened for writing after this call.
void before_next_write(void (*before_write)());
void clear();

}  // namespace file_faults
