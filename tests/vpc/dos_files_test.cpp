// The DOS file layer on the host: a file the program writes reaches its name
// only complete, a write the host cannot complete is an error the program
// sees, and no link or special file leads the program outside its folder or
// stops it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/safe_write.h"
#include "support/machine_fixture.h"
#include "vpc/dos.h"
#include "vpc/memory.h"
#include "vpc/program_file.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MachineTest;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DosFilesTest : public MachineTest {
 protected:
  void SetUp() override {
    auto p = testing_support::TestProfile();
    dir_ = fs::path(p.current_dir) / ("files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    p.current_dir = dir_.string();
    PowerOnWith(p);
    saved_ = io::SyscallTable();
  }
  void TearDown() override {
    io::SyscallTable() = saved_;
    PowerOnWith(testing_support::TestProfile());  // closes what the test left open
    fs::remove_all(dir_);
  }
  vpc::DosResult Write(int h, const std::string& s) {
    return vpc::DosWriteBytes(h, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
  }
  fs::path dir_;
  io::Syscalls saved_{};
};

TEST_F(DosFilesTest, AWrittenFileReachesItsNameWhenClosedAndReadsBackWhileOpen) {
  std::ofstream(dir_ / "OUT.TXT") << "old";
  const vpc::DosResult f = vpc::DosCreate("out.txt");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(Write(f.value, "hello ").value, 6);
  EXPECT_EQ(Write(f.value, "world").value, 5);
  EXPECT_EQ(Slurp(dir_ / "OUT.TXT"), "old") << "the old file stays until the new one is complete";
  // The program sees its own writes while the file is open.
  EXPECT_EQ(vpc::DosSeek(f.value, 0, vpc::SeekFrom::kEnd).value, 11);
  EXPECT_EQ(vpc::DosSeek(f.value, 6, vpc::SeekFrom::kStart).value, 6);
  EXPECT_EQ(vpc::DosRead(f.value, vpc::Linear(0x5000, 0), 100).value, 5);
  EXPECT_EQ(vpc::PeekB(0x5000, 0), 'w');
  EXPECT_EQ(vpc::DosSeek(f.value, 0, vpc::SeekFrom::kStart).value, 0);
  EXPECT_EQ(Write(f.value, "J").value, 1);
  EXPECT_TRUE(vpc::DosClose(f.value).ok());
  EXPECT_EQ(Slurp(dir_ / "OUT.TXT"), "Jello world");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"OUT.TXT"});
  // Opened again for writing, the file keeps its bytes until overwritten.
  const vpc::DosResult g = vpc::DosOpen("OUT.TXT", vpc::OpenMode::kReadWrite);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(vpc::DosSeek(g.value, 0, vpc::SeekFrom::kEnd).value, 11);
  EXPECT_EQ(Write(g.value, "!").value, 1);
  EXPECT_TRUE(vpc::DosClose(g.value).ok());
  EXPECT_EQ(Slurp(dir_ / "OUT.TXT"), "Jello world!");
}

// The export on a full disk used to end with status 0 and a cut-short file:
// the host's failed write never reached the program.
TEST_F(DosFilesTest, AWriteOrCloseTheHostCannotCompleteIsAnErrorAndLeavesTheOldFile) {
  struct Case {
    const char* name;
    io::Syscalls fail;
    bool fails_at_write;
  } cases[] = {
      {"disk full", {saved_.open, [](int, const void*, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; },
                     saved_.fsync, saved_.close, saved_.rename}, true},
      {"fsync fails", {saved_.open, saved_.pwrite, [](int) { return errno = EIO, -1; }, saved_.close, saved_.rename},
       false},
      {"rename fails", {saved_.open, saved_.pwrite, saved_.fsync, saved_.close,
                        [](const char*, const char*) { return errno = EROFS, -1; }}, false},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / "OUT.TXT") << "old";
    const vpc::DosResult f = vpc::DosCreate("OUT.TXT");
    ASSERT_TRUE(f.ok()) << c.name;
    io::SyscallTable() = c.fail;
    const vpc::DosResult w = Write(f.value, "new bytes");
    if (c.fails_at_write) {
      EXPECT_FALSE(w.ok() && w.value == 9) << c.name;
      EXPECT_FALSE(Write(f.value, "more").ok()) << c.name << ": a failed file stays failed";
    } else {
      EXPECT_EQ(w.value, 9) << c.name;
    }
    EXPECT_FALSE(vpc::DosClose(f.value).ok()) << c.name;
    io::SyscallTable() = saved_;
    EXPECT_EQ(Slurp(dir_ / "OUT.TXT"), "old") << c.name;
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"OUT.TXT"}) << c.name << ": no temporary file left";
  }
}

// A link named like the file the program writes (in any case) used to be
// followed: the export overwrote its target, wherever it was.
TEST_F(DosFilesTest, NoLinkLeadsOutOfTheFolder) {
  const fs::path outside = dir_.parent_path() / ("outside-" + std::to_string(getpid()) + ".txt");
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, dir_ / "zTg-25.TxT");
  fs::create_symlink(dir_.parent_path() / "nowhere.txt", dir_ / "DANGLING.TXT");
  std::ofstream(dir_ / "INSIDE.TXT") << "inside";
  fs::create_symlink("INSIDE.TXT", dir_ / "ALIAS.TXT");

  EXPECT_EQ(vpc::DosCreate("ZTG-25.TXT").error, vpc::kDosAccessDenied);
  EXPECT_EQ(vpc::DosCreate("DANGLING.TXT").error, vpc::kDosAccessDenied);
  EXPECT_FALSE(vpc::DosOpen("ztg-25.txt", vpc::OpenMode::kRead).ok());
  EXPECT_FALSE(vpc::DosOpen("ZTG-25.TXT", vpc::OpenMode::kReadWrite).ok());
  EXPECT_FALSE(vpc::DosOpen("DANGLING.TXT", vpc::OpenMode::kRead).ok());
  EXPECT_FALSE(vpc::DosDelete("ZTG-25.TXT").ok() && !fs::exists(outside));
  EXPECT_EQ(Slurp(outside), "keep");
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "nowhere.txt"));
  // A link to a file of the same folder reads as that file.
  const vpc::DosResult a = vpc::DosOpen("ALIAS.TXT", vpc::OpenMode::kRead);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(vpc::DosRead(a.value, vpc::Linear(0x5000, 0), 100).value, 6);
  vpc::DosClose(a.value);
  fs::remove(outside);
}

TEST_F(DosFilesTest, AFifoOrAFolderIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE.TXT").c_str(), 0600), 0);
  fs::create_directory(dir_ / "SUB.DIR");
  alarm(20);  // a blocking open ends the test here
  for (const char* name : {"PIPE.TXT", "SUB.DIR"}) {
    EXPECT_FALSE(vpc::DosOpen(name, vpc::OpenMode::kRead).ok()) << name;
    EXPECT_FALSE(vpc::DosOpen(name, vpc::OpenMode::kReadWrite).ok()) << name;
    EXPECT_EQ(vpc::DosCreate(name).error, vpc::kDosAccessDenied) << name;
  }
  alarm(0);
}

// A FIFO where the program file's overlay is looked for blocked the
// magazine in its first read of its own file.
TEST_F(DosFilesTest, AFifoInPlaceOfTheOverlayIsIgnored) {
  {
    std::ofstream(profile_.program_file, std::ios::binary) << std::string(100, 'x');
  }
  fs::remove_all(profile_.state_dir);
  ASSERT_TRUE(vpc::ProgramFileOpen());
  const std::string overlay = vpc::ProgramOverlayPath();
  PowerOnWith(profile_);
  fs::create_directories(fs::path(overlay).parent_path());
  ASSERT_EQ(mkfifo(overlay.c_str(), 0600), 0);
  alarm(20);
  ASSERT_TRUE(vpc::ProgramFileOpen());
  uint8_t b[4] = {};
  EXPECT_EQ(vpc::ProgramFileRead(0, b, 4), 4u);
  EXPECT_EQ(b[0], 'x');
  // Saving over it is refused, not written through.
  EXPECT_FALSE(vpc::ProgramFileWrite(0, reinterpret_cast<const uint8_t*>("y"), 1));
  alarm(0);
  struct stat st {};
  ASSERT_EQ(lstat(overlay.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  PowerOnWith(profile_);
  fs::remove(overlay);
}

}  // namespace
