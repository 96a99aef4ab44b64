// The safe writer under failure: every system call it makes is failed in
// turn through its syscall table; after each the target holds the old bytes
// or the new ones, and no temporary file is left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/read_file.h"
#include "io/safe_write.h"

namespace fs = std::filesystem;

namespace {

// Which call fails: the Nth call through the table (1-based), 0 for none.
struct Injection {
  int fail_at = 0;
  int calls = 0;
  std::vector<std::string> trace;  // the step each call made
  // Counts the call and notes its step before comparing, so trace[n - 1] names the nth call. It is
  // true for one call only; the calls the writer makes afterwards to clean up go through. As the
  // count starts at 1, a fail_at of 0 matches nothing.
  bool Hit(const char* step) {
    trace.push_back(step);
    return ++calls == fail_at;
  }
};
// Global because the replacement calls below are plain functions with nowhere else to keep state;
// SetUp and each injected run reset it.
Injection g_inject;

int FOpen(const char* p, int f, mode_t m) {
  // O_DIRECTORY tells the opening of the folder, needed for its sync, from the creation of the
  // temporary file. The comma expression sets errno and returns -1, as a failed system call does.
  if (g_inject.Hit(f & O_DIRECTORY ? "open-dir" : "create")) return errno = EACCES, -1;
  return ::open(p, f, m);
}
// Short writes of at most 7 bytes: the writer must loop, and each piece is
// a step that can fail.
ssize_t FWrite(int fd, const void* b, size_t n, off_t o) {
  if (g_inject.Hit("write")) return errno = ENOSPC, -1;
  return ::pwrite(fd, b, n < 7 ? n : 7, o);
}
int FSync(int fd) {
  if (g_inject.Hit("fsync")) return errno = EIO, -1;
  return ::fsync(fd);
}
int FClose(int fd) {
  // The descriptor is really closed even when a failure is reported, so the many failing runs do
  // not use up descriptors.
  const int r = ::close(fd);
  if (g_inject.Hit("close")) return errno = EIO, -1;
  return r;
}
int FRename(const char* a, const char* b) {
  // The failure comes before the real rename, so the target is still untouched at this point.
  if (g_inject.Hit("rename")) return errno = EXDEV, -1;
  return ::rename(a, b);
}

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs in parallel apart; remove_all clears what an earlier
    // process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("ztg-io-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The table is shared by the whole process, so it is saved here and put back in TearDown;
    // otherwise later tests would run on the failing calls.
    saved_ = io::SyscallTable();
    io::SyscallTable() = io::Syscalls{FOpen, FWrite, FSync, FClose, FRename};
    g_inject = {};
  }
  void TearDown() override {
    io::SyscallTable() = saved_;
    fs::remove_all(dir_);
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The directory iterator promises no order, so callers compare a single name or just the count.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir_;
  io::Syscalls saved_{};
};

// Each round fails the nth call of a fresh write, for n = 1, 2, 3 and so on, until n is beyond the
// last call the writer makes. That last round has no failure and must succeed. A system call added
// to the writer through the table is thus covered without a change here.
TEST_F(SafeWrite, EveryFailedStepLeavesTheOldFileOrTheNewOneAndNoTemporary) {
  const std::string old_bytes = "the old contents\n";
  std::string new_bytes;
  for (int i = 0; i < 10; ++i) new_bytes += "new line " + std::to_string(i) + "\n";
  const fs::path target = dir_ / "out.txt";
  for (const bool had_old : {true, false}) {
    std::vector<std::string> steps_failed;
    for (int n = 1;; ++n) {
      fs::remove(target);
      if (had_old) std::ofstream(target, std::ios::binary) << old_bytes;
      g_inject = {};
      g_inject.fail_at = n;
      // The file object is still alive when the folder is listed below, so the temporary must be
      // gone once the failure is returned, not only after the destructor.
      io::AtomicFile f;
      bool ok = f.Open(target.string());
      // Streamed in three pieces, as a capture or a DOS program writes.
      for (size_t at = 0; ok && at < new_bytes.size(); at += 40)
        ok = f.Write(new_bytes.data() + at, std::min<size_t>(40, new_bytes.size() - at));
      ok = ok && f.Commit();
      // The count may exceed n, since cleaning up after the failure makes calls too; reaching n at
      // all means the failure took place.
      const bool injected = g_inject.calls >= n;
      if (injected) steps_failed.push_back(g_inject.trace[size_t(n - 1)]);
      SCOPED_TRACE("failing call " + std::to_string(n) + (injected ? " (" + g_inject.trace[size_t(n - 1)] + ")" : ""));
      if (!injected) {
        EXPECT_TRUE(ok) << f.error();
      } else {
        EXPECT_FALSE(ok);
        EXPECT_NE(f.error().find("out"), std::string::npos) << f.error();
      }
      const std::vector<std::string> names = Entries();
      if (fs::exists(target)) {
        EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
        const std::string now = Slurp(target);
        if (ok) {
          EXPECT_EQ(now, new_bytes);
        } else {
          // Both contents are allowed because a failure can come after the rename: when the
          // directory's sync fails, Commit reports an error though the new bytes are already in
          // place.
          EXPECT_TRUE(now == old_bytes || now == new_bytes) << now;
        }
        // With no old file to keep, a target that exists must be complete, never a part of the new
        // bytes.
        if (!had_old) {
          EXPECT_EQ(now, new_bytes);
        }
      } else {
        EXPECT_FALSE(had_old) << "the old file is gone";
        EXPECT_FALSE(ok);
        EXPECT_TRUE(names.empty());
      }
      if (!injected) break;
    }
    // Every kind of step was failed at least once: create, several writes,
    // fsync, close, rename and the directory's sync.
    for (const char* step : {"create", "write", "fsync", "close", "rename", "open-dir"})
      EXPECT_NE(std::find(steps_failed.begin(), steps_failed.end(), step), steps_failed.end()) << step;
    // The ten lines make 110 bytes, and at most 7 go out per call, so at least 16 writes are
    // needed and each gets its turn to fail.
    EXPECT_GE(std::count(steps_failed.begin(), steps_failed.end(), std::string("write")), 10);
  }
}

TEST_F(SafeWrite, RefusesALinkOrAnythingButARegularFileAsTarget) {
  const fs::path outside = dir_ / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, dir_ / "link.txt");
  // A check that follows links would find no file here and might create nowhere.txt through the
  // link, which is looked for below.
  fs::create_symlink(dir_ / "nowhere.txt", dir_ / "dangling.txt");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* cause;
  } cases[] = {{"link.txt", "symbolic link"}, {"dangling.txt", "symbolic link"},
               {"folder", "directory"}, {"fifo", "not a regular file"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(io::WriteFileAtomic((dir_ / c.name).string(), "new", &error)) << c.name;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
  EXPECT_EQ(Slurp(outside), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  // The five are outside.txt, the two links, the folder and the fifo; a sixth would be a temporary
  // left behind.
  EXPECT_EQ(Entries().size(), 5u);
}

TEST_F(SafeWrite, ReadsBackBeforeTheCommitAndKeepsContentWhenAsked) {
  const fs::path target = dir_ / "data.bin";
  std::ofstream(target, std::ios::binary) << "0123456789";
  io::AtomicFile f;
  ASSERT_TRUE(f.Open(target.string(), /*keep_content=*/true));
  EXPECT_EQ(f.size(), 10u);
  ASSERT_TRUE(f.WriteAt(2, "ab", 2));
  // The content ends at 10, so bytes 10 and 11 become zeros and the size grows to 13.
  ASSERT_TRUE(f.WriteAt(12, "z", 1));  // past the end: a gap of zeros
  char buf[16] = {};
  EXPECT_EQ(f.ReadAt(0, buf, sizeof buf), 13u);
  // The length is given because the text holds zero bytes, at which a string built from the bare
  // literal would end.
  EXPECT_EQ(std::string(buf, 13), std::string("01ab456789\0\0z", 13));
  EXPECT_EQ(Slurp(target), "0123456789") << "the target changes only at the commit";
  ASSERT_TRUE(f.Commit()) << f.error();
  EXPECT_EQ(Slurp(target), std::string("01ab456789\0\0z", 13));
}

TEST(ReadFile, RefusesWhatIsNotARegularFileOrTooBigWithoutReadingIt) {
  const fs::path dir = fs::temp_directory_path() / ("ztg-io-read-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    // The inner scope closes the stream before the file is resized.
    std::ofstream big(dir / "big");
  }
  // The cast matters: 1 << 31 does not fit an int. The size is the 2147483648 the expected message
  // names.
  fs::resize_file(dir / "big", uint64_t(1) << 31);  // sparse: nothing is read
  std::ofstream(dir / "small") << "abc";
  struct Case {
    std::string path;
    uint64_t limit;
    const char* cause;
  } cases[] = {{dir.string(), 100, "is a directory"},
               {(dir / "fifo").string(), 100, "is not a regular file"},  // would block if opened plainly
               {"/dev/zero", 100, "is not a regular file"},
               {(dir / "big").string(), 1 << 20, "2147483648 bytes"},
               {(dir / "small").string(), 2, "3 bytes"},
               {(dir / "absent").string(), 100, "No such file"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    const io::ReadResult r = io::ReadFile(c.path, c.limit, out);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_NE(r.cause.find(c.cause), std::string::npos) << c.path << ": " << r.cause;
    EXPECT_TRUE(out.empty());
  }
  std::vector<uint8_t> out;
  // The limit is inclusive: three bytes pass with a limit of 3 and were refused above with 2.
  EXPECT_TRUE(io::ReadFile((dir / "small").string(), 3, out).ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  fs::remove_all(dir);
}

}  // namespace
