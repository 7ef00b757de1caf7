// The test build's seam for file-system faults: the wrapped system calls.
#include "tests/file_faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <utility>

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_close(int fd);
}

namespace file_faults {
namespace {

struct Faults {
  int create_error = 0;            // for the next create; 0: none
  bool writes_limited = false;     // the next file opened for writing is limited
  std::size_t write_budget = 0;    // bytes it takes before its writes fail
  int write_error = 0;
  int limited_fd = -1;             // the file being limited
  bool refuse_unnamed = false;
  void (*before_write)() = nullptr;
  bool before_write_armed = false;  // waits for a file opened for writing
  int before_write_fd = -1;
};

Faults& faults() {
  static Faults instance;
  return instance;
}

bool opens_for_writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }
bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }
bool creates(int flags) { return (flags & O_CREAT) != 0 || unnamed(flags); }

// An open as the faults allow it; `open_file` is the real one.
template <class Open>
int faulty_open(const char* path, int flags, mode_t mode, Open open_file) {
  Faults& f = faults();
  if (f.refuse_unnamed && unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (f.create_error != 0 && opens_for_writing(flags) && creates(flags)) {
    errno = std::exchange(f.create_error, 0);
    return -1;
  }
  const int fd = open_file(path, flags, mode);
  if (fd >= 0 && opens_for_writing(flags)) {
    if (f.writes_limited) {
      f.writes_limited = false;
      f.limited_fd = fd;
    }
    if (f.before_write_armed) {
      f.before_write_armed = false;
      f.before_write_fd = fd;
    }
  }
  return fd;
}

mode_t mode_argument(int flags, va_list arguments) {
  return creates(flags) ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

// A write as the faults allow it: part of it, or none, once the budget is spent.
template <class Write>
ssize_t faulty_write(int fd, std::size_t size, Write write_bytes) {
  Faults& f = faults();
  if (fd == f.before_write_fd) {
    f.before_write_fd = -1;
    f.before_write();
  }
  if (fd != f.limited_fd) return write_bytes(size);
  if (f.write_budget == 0) {
    errno = f.write_error;
    return -1;
  }
  const ssize_t written = write_bytes(std::min(size, f.write_budget));
  if (written > 0) f.write_budget -= static_cast<std::size_t>(written);
  return written;
}

// Every fault left over goes at the end of each test.
class ClearAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { clear(); }
};

const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearAfterEachTest);
  return true;
}();

}  // namespace

void fail_next_create(int error) { faults().create_error = error; }

void fail_next_writes_after(std::size_t bytes, int error) {
  Faults& f = faults();
  f.writes_limited = true;
  f.write_budget = bytes;
  f.write_error = error;
}

void refuse_unnamed_files() { faults().refuse_unnamed = true; }

void before_next_write(void (*before_write)()) {
  faults().before_write = before_write;
  faults().before_write_armed = true;
}

void clear() { faults() = Faults{}; }

}  // namespace file_faults

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = file_faults::mode_argument(flags, arguments);
  va_end(arguments);
  return file_faults::faulty_open(path, flags, mode, [](const char* p, int fl, mode_t m) { return __real_open(p, fl, m); });
}

int __wrap_open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = file_faults::mode_argument(flags, arguments);
  va_end(arguments);
  return file_faults::faulty_open(path, flags, mode,
                                  [](const char* p, int fl, mode_t m) { return __real_open64(p, fl, m); });
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  return file_faults::faulty_write(fd, size, [&](std::size_t n) { return __real_write(fd, data, n); });
}

int __wrap_close(int fd) {
  file_faults::Faults& f = file_faults::faults();
  if (fd == f.limited_fd) f.limited_fd = -1;
  if (fd == f.before_write_fd) f.before_write_fd = -1;
  return __real_close(fd);
}

}  // extern "C"
