// Reading files and replacing them whole, also when the disk fails, and as
// the file system says: permissions, links, owners, odd files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tests/file_faults.h"

namespace {

namespace fs = std::filesystem;

// A save's file work: the lock, then the replace under it.
platform::ReplaceResult replace(const std::string& path, std::string_view bytes) {
  const platform::FileLock lock{path};
  return platform::replace_file(lock, bytes);
}

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::headless::reset();
    folder_ = fs::temp_directory_path() / ("platform_files_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "maps" / "desert");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const fs::path& path, const std::string& bytes) { std::ofstream{path, std::ios::binary} << bytes; }
  std::string read(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::size_t files_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}));
  }

  fs::path folder_;
};

TEST_F(PlatformFiles, ReadsAtOffsetsAndInSequence) {
  write(folder_ / "maps" / "desert" / "map.def", "0123456789");
  // The game's own separator.
  auto file = platform::InputFile::open((folder_ / "maps").string() + "\\desert\\map.def");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), 10u);
  std::string buffer(4, '\0');
  const auto bytes = std::as_writable_bytes(std::span{buffer});
  EXPECT_EQ(file->read_at(8, bytes), 2u);
  EXPECT_EQ(buffer.substr(0, 2), "89");
  EXPECT_EQ(file->read_at(20, bytes), 0u);
  EXPECT_EQ(file->read(bytes), 4u);
  EXPECT_EQ(buffer, "0123");
  EXPECT_EQ(file->read(bytes), 4u);
  EXPECT_EQ(buffer, "4567");
  EXPECT_EQ(file->read(bytes), 2u);

  EXPECT_FALSE(platform::InputFile::open((folder_ / "missing.bmp").string()).has_value());
  EXPECT_FALSE(platform::InputFile::open((folder_ / "maps").string()).has_value());  // a folder is no file
}

TEST_F(PlatformFiles, ReplaceFile) {
  const fs::path target = folder_ / "maps" / "desert" / "map.def";
  const std::string game_path = (folder_ / "maps").string() + "\\desert\\map.def";
  const std::string old_bytes = "old record\r\n";
  const std::string new_bytes(100'000, 'n');
  struct Case {
    const char* what;
    std::function<void()> fault;
    bool existing;
    platform::ReplaceResult result;
  };
  const Case cases[] = {
      {"replaces", [] {}, true, platform::ReplaceResult::replaced},
      {"creates", [] {}, false, platform::ReplaceResult::replaced},
      {"fails at create: a full disk", [] { file_faults::fail_next_create(ENOSPC); }, true,
       platform::ReplaceResult::cannot_create},
      {"fails half-way", [] { file_faults::fail_next_writes_after(50'000); }, true,
       platform::ReplaceResult::write_failed},
      {"fails before the first byte", [] { file_faults::fail_next_writes_after(0); }, true,
       platform::ReplaceResult::write_failed},
      {"a fault is used once", [] {}, true, platform::ReplaceResult::replaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(target);
    if (c.existing) write(target, old_bytes);
    c.fault();
    EXPECT_EQ(replace(game_path, new_bytes), c.result);
    file_faults::clear();
    const bool replaced = c.result == platform::ReplaceResult::replaced;
    EXPECT_EQ(fs::exists(target), replaced || c.existing);
    if (fs::exists(target)) {
      EXPECT_EQ(read(target), replaced ? new_bytes : old_bytes);
    }
    EXPECT_EQ(files_in(target.parent_path()), fs::exists(target) ? 1u : 0u);  // no temporary file left
  }
  EXPECT_EQ(replace((folder_ / "no-such-folder" / "map.def").string(), "x"), platform::ReplaceResult::cannot_create);
}

// A new file gets what the umask leaves of 0666, as any file the player
// makes; the umask is never changed to find that out.
TEST_F(PlatformFiles, ANewFileFollowsTheUmask) {
  const fs::path target = folder_ / "maps" / "desert" / "map.def";
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    fs::remove(target);
    const mode_t before = ::umask(mask);
    const platform::ReplaceResult result = replace(target.string(), "x");
    const mode_t during = ::umask(before);
    EXPECT_EQ(during, mask);
    EXPECT_EQ(result, platform::ReplaceResult::replaced);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

// A backend whose files are kept in a store of its own, as a browser's: a
// FileLock takes the store's lock around its own and brings the stored copy
// in, and each replaced file is kept there; one the store cannot keep stays
// replaced for the program (the backend tells the player).
class KeepingBackend final : public platform::backend::Backend {
 public:
  KeepingBackend(std::string stored, bool can_keep) : stored_(std::move(stored)), can_keep_(can_keep) {}
  double now() override { return 0; }
  void sleep_us(std::int64_t) override {}
  platform::ScreenSize desktop_size() override { return {}; }
  bool open_screen(std::int32_t, std::int32_t, bool) override { return false; }
  void close_screen() override {}
  void set_title(std::string_view) override {}
  void lock_file(std::string_view path) override {
    calls_ += "lock " + std::string{path} + ";";
    std::string native{path};
    std::replace(native.begin(), native.end(), '\\', '/');
    std::ofstream{native, std::ios::binary} << stored_;
  }
  void unlock_file(std::string_view path) override { calls_ += "unlock " + std::string{path} + ";"; }
  void keep_file(std::string_view path) override {
    calls_ += "keep " + std::string{path} + ";";
    std::optional<platform::InputFile> file = platform::InputFile::open(path);
    found_.assign(file ? file->size() : 0, '\0');
    if (file) file->read(std::as_writable_bytes(std::span(found_)));
    if (can_keep_) stored_ = found_;
  }
  const std::string& calls() const { return calls_; }
  const std::string& found() const { return found_; }  // what the file held when the backend was asked to keep it
  const std::string& stored() const { return stored_; }

 private:
  std::string stored_;
  bool can_keep_;
  std::string calls_;
  std::string found_;
};

TEST_F(PlatformFiles, TheLockBringsTheStoredCopyInAndTheReplacedFileIsKept) {
  const std::string game_path = (folder_ / "maps").string() + "\\desert\\map.def";
  write(folder_ / "maps" / "desert" / "map.def", "this program's copy\r\n");
  for (const bool can_keep : {true, false}) {
    SCOPED_TRACE(can_keep ? "kept" : "cannot be kept");
    KeepingBackend backend{"stored by another\r\n", can_keep};
    platform::backend::install(&backend);
    std::string read_under_lock;
    platform::ReplaceResult result{};
    {
      const platform::FileLock lock{game_path};
      std::optional<platform::InputFile> file = platform::InputFile::open(game_path);
      ASSERT_TRUE(file.has_value());
      read_under_lock.assign(file->size(), '\0');
      file->read(std::as_writable_bytes(std::span(read_under_lock)));
      result = platform::replace_file(lock, "new record\r\n");
    }
    platform::backend::install(nullptr);
    EXPECT_EQ(read_under_lock, "stored by another\r\n");
    EXPECT_EQ(result, platform::ReplaceResult::replaced);
    EXPECT_EQ(backend.calls(), "lock " + game_path + ";keep " + game_path + ";unlock " + game_path + ";");
    EXPECT_EQ(backend.found(), "new record\r\n");
    EXPECT_EQ(read(folder_ / "maps" / "desert" / "map.def"), "new record\r\n");
    EXPECT_EQ(backend.stored(), can_keep ? "new record\r\n" : "stored by another\r\n");
  }
}

// What is no regular file cannot be opened, and opening it never waits: a
// FIFO without a writer would hold a blocking open for ever.
TEST_F(PlatformFiles, OnlyRegularFilesOpenAndNothingBlocks) {
  const fs::path fifo = folder_ / "fifo.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const fs::path& odd : {fifo, folder_ / "maps", fs::path{"/dev/null"}}) {
    SCOPED_TRACE(odd.string());
    auto opening = std::async(std::launch::async, [&] { return platform::InputFile::open(odd.string()).has_value(); });
    if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the stuck open return
      opening.wait();
      ::close(writer);
      FAIL() << "opening blocked";
    }
    EXPECT_FALSE(opening.get());
  }
  // Nor is such a file replaced.
  EXPECT_EQ(replace(fifo.string(), "x"), platform::ReplaceResult::cannot_create);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// Runs `call` as an ordinary user (nobody) when the tests run as root, in a
// child process; its result comes back as the exit status.
int as_ordinary_user(const std::function<int()>& call) {
  if (::geteuid() != 0) return call();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(call());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// The file system's word on a save: a file the user may not write stays as
// it is; a writable file in a folder that takes no new file is written in
// place; a symbolic link is followed; mode, owner and group are kept.
TEST_F(PlatformFiles, ReplacingFollowsTheFileSystem) {
  const fs::path folder = folder_ / "maps" / "desert";
  const fs::path target = folder / "map.def";
  const std::string game_path = (folder_ / "maps").string() + "\\desert\\map.def";
  const auto owned_by_the_user = [&](const fs::path& path) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
  };
  const auto replace_new = [&] { return static_cast<int>(replace(game_path, "new\r\n")); };
  const int replaced = static_cast<int>(platform::ReplaceResult::replaced);
  const int refused = static_cast<int>(platform::ReplaceResult::cannot_create);
  fs::permissions(folder_, fs::perms::all);
  fs::permissions(folder_ / "maps", fs::perms::all);

  {
    SCOPED_TRACE("a read-only file in a writable folder");
    write(target, "old\r\n");
    fs::permissions(target, fs::perms(0444));
    owned_by_the_user(folder);
    owned_by_the_user(target);
    EXPECT_EQ(as_ordinary_user(replace_new), refused);
    EXPECT_EQ(read(target), "old\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0444));
    EXPECT_EQ(files_in(folder), 1u);
  }
  {
    SCOPED_TRACE("a writable file in a folder that takes no new file");
    fs::permissions(target, fs::perms(0644));
    write(target, "an older, longer record\r\n");  // written over, then cut to the new length
    fs::permissions(folder, fs::perms(0555));
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    EXPECT_EQ(as_ordinary_user(replace_new), replaced);
    EXPECT_EQ(read(target), "new\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, rewritten";
    file_faults::fail_next_writes_after(2);  // and a failing write there is reported
    EXPECT_EQ(as_ordinary_user(replace_new), static_cast<int>(platform::ReplaceResult::write_failed));
    file_faults::clear();
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(files_in(folder), 1u);
  }
  {
    SCOPED_TRACE("mode, owner and group are kept");
    write(target, "old\r\n");
    fs::permissions(target, fs::perms(0640));
    owned_by_the_user(target);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    EXPECT_EQ(replace_new(), replaced);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read(target), "new\r\n");
  }
  {
    SCOPED_TRACE("a symbolic link: its target is replaced, the link stays");
    fs::remove(target);
    fs::create_directories(folder_ / "shared");
    write(folder_ / "shared" / "desert.def", "old\r\n");
    fs::create_symlink("../../shared/desert.def", target);
    EXPECT_EQ(replace_new(), replaced);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(read(folder_ / "shared" / "desert.def"), "new\r\n");
    EXPECT_EQ(files_in(folder), 1u);
    EXPECT_EQ(files_in(folder_ / "shared"), 1u);
    fs::remove(target);
  }
}

// A save killed before its rename leaves a temporary file; the next save
// removes every one of its own naming, and nothing else.
TEST_F(PlatformFiles, ASaveRemovesWhatKilledSavesLeft) {
  const fs::path folder = folder_ / "maps" / "desert";
  write(folder / "map.def", "old\r\n");
  for (const char* left : {"map.def.tmp", "map.def.tmp1234-0", "map.def.tmp99-17"}) write(folder / left, "half");
  for (const char* other : {"map.def.tmp.keep", "map.def.tmpx-1", "other.def.tmp"}) write(folder / other, "mine");
  EXPECT_EQ(replace((folder / "map.def").string(), "new\r\n"), platform::ReplaceResult::replaced);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator{folder}) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"map.def", "map.def.tmp.keep", "map.def.tmpx-1", "other.def.tmp"}));
}

// A save held in the middle of writing its temporary file, and the test
// that holds it: the save says "ready" on one pipe and waits for "go" on
// the other.
int ready_pipe[2] = {-1, -1};
int go_pipe[2] = {-1, -1};

void hold_the_write() {
  const char ready = 'r';
  char go = 0;
  if (::write(ready_pipe[1], &ready, 1) != 1 || ::read(go_pipe[0], &go, 1) != 1) ::_exit(97);
}

// A save in a process of its own; its ReplaceResult comes back as the exit status.
pid_t save_in_a_process(const std::string& path, const std::string& bytes, bool held) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (held) file_faults::before_next_write(hold_the_write);
    ::_exit(static_cast<int>(replace(path, bytes)));
  }
  return child;
}

int exit_status(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// Whether the process waits for a file lock now, as /proc/locks shows it
// ("1: -> FLOCK  ADVISORY  WRITE <pid> ...").
bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks{"/proc/locks"};
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words{line};
    std::string number, arrow, kind, advisory, access, holder;
    words >> number >> arrow >> kind >> advisory >> access >> holder;
    if (arrow == "->" && kind == "FLOCK" && holder == std::to_string(pid)) return true;
  }
  return false;
}

// Two games saving one map at once, where the file system has no unnamed
// files (FUSE, FAT): the second waits for the first's lock instead of
// removing the temporary file the first is still writing, and both saves
// go through whole, one after the other.
TEST_F(PlatformFiles, ASaveWaitsForAnotherAndSparesItsTemporaryFile) {
  const fs::path folder = folder_ / "maps" / "desert";
  const std::string path = (folder / "map.def").string();
  write(folder / "map.def", "old\r\n");
  file_faults::refuse_unnamed_files();
  ASSERT_EQ(::pipe(ready_pipe), 0);
  ASSERT_EQ(::pipe(go_pipe), 0);

  const pid_t first = save_in_a_process(path, "first\r\n", true);
  char ready = 0;
  ASSERT_EQ(::read(ready_pipe[0], &ready, 1), 1) << "the first save never wrote";
  EXPECT_TRUE(fs::exists(folder / "map.def.tmp")) << "the first save writes a named temporary file";
  const pid_t second = save_in_a_process(path, "second\r\n", false);
  bool waited = false;
  for (int tries = 0; tries < 1000 && !waited; ++tries) {
    waited = waits_for_a_lock(second);
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waited) << "the second save did not wait for the first one's lock";
  EXPECT_TRUE(fs::exists(folder / "map.def.tmp")) << "the first save's temporary file was removed";
  ASSERT_EQ(::write(go_pipe[1], "g", 1), 1);

  EXPECT_EQ(exit_status(first), static_cast<int>(platform::ReplaceResult::replaced));
  EXPECT_EQ(exit_status(second), static_cast<int>(platform::ReplaceResult::replaced));
  EXPECT_EQ(read(folder / "map.def"), "second\r\n");
  EXPECT_EQ(files_in(folder), 1u);
  for (int* pipe_ends : {ready_pipe, go_pipe}) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
  }
}

}  // namespace
