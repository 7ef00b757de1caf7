// The machine's memory, which bounds what one table or picture may take.
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

std::uint64_t memory_bytes_limit() {
  static const std::uint64_t limit = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                                      : UINT64_MAX;  // unknown: no bound of our own
  }();
  return limit;
}

}  // namespace platform
