// Files on POSIX: reading at offsets and in sequence, and replacing a file
// whole through a temporary file beside it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The game's path with either separator as a POSIX path.
std::string native_path(std::string_view path) {
  std::string result{path};
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

// Closes a descriptor once; the owner may close it earlier and check the result.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes every byte, through short writes and interruptions.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  Descriptor folder_fd{fd};
  return ::fsync(fd) == 0 && folder_fd.close();
}

}  // namespace

std::optional<InputFile> InputFile::open(std::string_view path) {
  const std::string native = native_path(path);
  // Without O_NONBLOCK a FIFO would hold the open until a writer came.
  const int fd = open_retrying(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Descriptor file{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return InputFile{file.release(), static_cast<std::uint64_t>(info.st_size)};
}

std::size_t InputFile::read_at(std::uint64_t offset, std::span<std::byte> out) const {
  std::size_t total = 0;
  while (total < out.size()) {
    if (offset + total > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got =
        ::pread(descriptor_, out.data() + total, out.size() - total, static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::size_t InputFile::read(std::span<std::byte> out) {
  const std::size_t got = read_at(position_, out);
  position_ += got;
  return got;
}

InputFile::InputFile(InputFile&& other) noexcept
    : descriptor_(other.descriptor_), size_(other.size_), position_(other.position_) {
  other.descriptor_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    size_ = other.size_;
    position_ = other.position_;
    other.descriptor_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

constexpr int LINK_LIMIT = 40;  // links followed at most, as the system does

// The file a path names once its symbolic links are followed; a link to a
// missing file gives the path where that file would be.
std::string followed_links(std::string path) {
  for (int hop = 0; hop < LINK_LIMIT; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    path = link.starts_with('/') || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file's name beside `target`. It is linked in only when
// whole, just before the rename, so a save killed between the two leaves it.
std::string temporary_name(const std::string& target) { return target + ".tmp"; }

// Whether `name` is a temporary file of a save of `target_name`: this
// save's name, or that of earlier versions of the game ("map.def.tmp<pid>-<serial>").
bool is_own_temporary(std::string_view name, std::string_view target_name) {
  const std::string prefix = std::string{target_name} + ".tmp";
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  if (name.empty()) return true;
  const std::size_t dash = name.find('-');
  const auto all_digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

// Removes what killed saves of `target` left behind.
void remove_stale_temporaries(const std::string& target) {
  const std::string folder = folder_of(target);
  const std::string target_name = name_of(target);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_own_temporary(entry->d_name, target_name)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

// A new file for the record: unnamed in the folder where the file system
// allows it (and /proc is there to link it in by), so that a killed save
// leaves nothing; else under the temporary name. Beside an old file it is
// made private until it takes the old one's mode; else it gets what the
// umask leaves of 0666, as any new file. -1 with errno set when the folder
// takes no new file.
int create_temporary(const std::string& target, bool existing, bool& unnamed) {
  static const bool can_link_unnamed = ::access("/proc/self/fd", X_OK) == 0;
  const mode_t mode = existing ? 0600 : 0666;
  int fd = can_link_unnamed ? open_retrying(folder_of(target), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode) : -1;
  if (!can_link_unnamed) errno = EOPNOTSUPP;
  unnamed = fd >= 0;
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  return open_retrying(temporary_name(target), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

// The replaced file's mode, and its owner and group as far as the user may set them.
void keep_mode_and_owner(int fd, const struct stat& old_info) {
  if (::fchown(fd, old_info.st_uid, old_info.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old_info.st_gid) != 0) {
    // Neither may be set: the file stays the user's own, as any file the user makes.
  }
  ::fchmod(fd, old_info.st_mode & 07777);  // after fchown, which may clear set-id bits
}

// The rewrite of the file itself, for a writable file in a folder that takes
// no new file: the new bytes over the old, flushed, then the cut to their
// length, flushed. A longer record first has its room taken (the file grows
// by zero bytes behind the old record, which its reader passes over), so
// that a full disk stops the save before it has changed a byte.
ReplaceResult write_in_place(const std::string& target, std::string_view bytes) {
  const int fd = open_retrying(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReplaceResult::cannot_create;
  Descriptor file{fd};
  const auto length = static_cast<off_t>(bytes.size());
  struct stat info {};
  if (::fstat(fd, &info) != 0) return ReplaceResult::write_failed;
  if (length > info.st_size && ::posix_fallocate(fd, 0, length) == ENOSPC) {
    if (::ftruncate(fd, info.st_size) != 0) {
      // The zero bytes that came of it stay behind the old record, which still reads the same.
    }
    return ReplaceResult::write_failed;
  }
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0;
  if (ok && info.st_size != length) ok = ::ftruncate(fd, length) == 0 && ::fsync(fd) == 0;
  return file.close() && ok ? ReplaceResult::replaced : ReplaceResult::write_failed;
}

ReplaceResult replace_on_disk(const FileLock& lock, std::string_view bytes) {
  const std::string target = followed_links(native_path(lock.path()));

  struct stat old_info {};
  const bool existing = ::stat(target.c_str(), &old_info) == 0;
  // The player's own word on the file: one the user may not write stays as it is.
  if (existing && (!S_ISREG(old_info.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    return ReplaceResult::cannot_create;
  }
  // Only under the lock: without it, a temporary file may be another game's, still being written.
  if (lock.held()) remove_stale_temporaries(target);

  bool unnamed = false;
  const int fd = create_temporary(target, existing, unnamed);
  if (fd < 0) {
    if (existing && (errno == EACCES || errno == EPERM)) return write_in_place(target, bytes);
    return ReplaceResult::cannot_create;
  }
  Descriptor file{fd};
  if (existing) keep_mode_and_owner(fd, old_info);

  const std::string temporary = temporary_name(target);
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (unnamed) {
    // Linked in only now that it is whole and flushed; one that failed has no name to remove.
    if (!ok) return ReplaceResult::write_failed;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return ReplaceResult::write_failed;
    }
  }
  // The temporary name is this save's own from here on.
  ok = file.close() && ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return ReplaceResult::write_failed;
  }
  sync_folder(folder_of(target));  // the rename is done; a folder that cannot be flushed changes nothing
  return ReplaceResult::replaced;
}

// Opens `path` for a lock, without waiting on a FIFO; -1 when it cannot.
int open_to_lock(const std::string& path, int flags) {
  return open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
}

// Takes the lock on the open descriptor, waiting for it; false when the file system keeps no locks.
bool lock_descriptor(int fd) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool same_file(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

constexpr int LOCK_ATTEMPTS = 100;  // a file replaced this often while waiting: the save goes on without

}  // namespace

// The lock is on the file the path names once the lock is had: a save that
// waited while another replaced the file holds the replaced one, and so
// goes on to lock the new one.
FileLock::FileLock(std::string_view path) : path_(path) {
  backend::current().lock_file(path_);
  const std::string target = followed_links(native_path(path));
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    const int fd = open_to_lock(target, 0);
    if (fd >= 0) {
      Descriptor file{fd};
      if (!lock_descriptor(fd)) return;
      if (same_file(fd, target)) {
        descriptor_ = file.release();
        return;
      }
      continue;
    }
    if (errno != ENOENT) return;
    // No file yet: its folder stands for it until the file is there.
    const int folder_fd = open_to_lock(folder_of(target), O_DIRECTORY);
    if (folder_fd < 0) return;
    Descriptor folder{folder_fd};
    if (!lock_descriptor(folder_fd)) return;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 && errno == ENOENT) {
      descriptor_ = folder.release();
      return;
    }
  }
}

FileLock::~FileLock() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing the last descriptor gives the lock up
  backend::current().unlock_file(path_);
}

ReplaceResult replace_file(const FileLock& file, std::string_view bytes) {
  const ReplaceResult result = replace_on_disk(file, bytes);
  // A backend whose files do not outlast the program (a browser's) keeps the new file now.
  if (result == ReplaceResult::replaced) backend::current().keep_file(file.path());
  return result;
}

}  // namespace platform
