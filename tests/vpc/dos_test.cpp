// DOS files in the current directory, the program file's overlay and the
// console.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/machine_fixture.h"
#include "vpc/cp437.h"
#include "vpc/dos.h"
#include "vpc/memory.h"
#include "vpc/program_file.h"

namespace {

using testing_support::MachineTest;
using testing_support::ScratchDir;

class DosTest : public MachineTest {};

TEST_F(DosTest, OnlyPlainDosNamesReachTheHost) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"VOTING.ZTG", true}, {"alias.frm", true}, {"A", true},           {"ABCDEFGH.TXT", true},
      {"../escape", false}, {"a/b.txt", false},  {"C:\\X.TXT", false},  {"ABCDEFGHI.TXT", false},
      {"A.TEXT", false},    {"A.", false},       {".HIDDEN", false},    {"A B.TXT", false},
      {"", false},          {"..", false},
  };
  for (const Case& c : cases) {
    const vpc::DosResult r = vpc::DosCreate(c.name);
    EXPECT_EQ(r.ok(), c.accepted) << c.name;
    if (r.ok()) vpc::DosClose(r.value);
    if (!c.accepted) {
      EXPECT_EQ(r.error, vpc::kDosPathNotFound) << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ScratchDir()).parent_path() / "ESCAPE"));
}

TEST_F(DosTest, WriteReadAndSeek) {
  const vpc::DosResult f = vpc::DosCreate("DATA.BIN");
  ASSERT_TRUE(f.ok());
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(vpc::DosWriteBytes(f.value, bytes, 5).value, 5);
  EXPECT_EQ(vpc::DosSeek(f.value, -2, vpc::SeekFrom::kEnd).value, 3);
  EXPECT_EQ(vpc::DosRead(f.value, vpc::Linear(0x5000, 0), 10).value, 2);
  EXPECT_EQ(vpc::PeekB(0x5000, 0), 4);
  vpc::DosClose(f.value);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ScratchDir()) / "DATA.BIN"));
  EXPECT_EQ(vpc::DosOpen("data.bin", vpc::OpenMode::kRead).error, 0) << "names are not case-sensitive";
  EXPECT_EQ(vpc::DosOpen("NONE.BIN", vpc::OpenMode::kRead).error, vpc::kDosFileNotFound);
}

std::string HostBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DosTest, CreateNewRefusesAnythingThatExists) {
  namespace fs = std::filesystem;
  const fs::path dir = profile_.current_dir;
  std::ofstream(dir / "OLD.TXT") << "old";
  fs::create_directories(dir / "elsewhere");
  const fs::path outside = dir / "elsewhere" / "target";
  fs::remove(outside);
  fs::create_symlink(outside, dir / "LINK.TXT");
  fs::create_directory(dir / "SUB");
  for (const char* name : {"OLD.TXT", "old.txt", "LINK.TXT", "SUB"}) {
    EXPECT_EQ(vpc::DosCreateNew(name).error, vpc::kDosFileExists) << name;
  }
  EXPECT_EQ(HostBytes(dir / "OLD.TXT"), "old");
  EXPECT_FALSE(fs::exists(outside)) << "the link was not followed";
  EXPECT_EQ(vpc::DosCreateNew("../X.TXT").error, vpc::kDosPathNotFound);
  EXPECT_EQ(vpc::DosCreateNew(vpc::ProgramPath()).error, vpc::kDosAccessDenied);

  const vpc::DosResult f = vpc::DosCreateNew("NEW.TXT");
  ASSERT_TRUE(f.ok());
  const uint8_t bytes[] = {'n', 'e', 'w'};
  EXPECT_EQ(vpc::DosWriteBytes(f.value, bytes, 3).value, 3);
  EXPECT_TRUE(vpc::DosClose(f.value).ok());
  EXPECT_EQ(HostBytes(dir / "NEW.TXT"), "new");
  fs::remove(dir / "LINK.TXT");
  fs::remove_all(dir / "SUB");
  fs::remove(dir / "OLD.TXT");
  fs::remove(dir / "NEW.TXT");
}

TEST_F(DosTest, RenameReplacesTheNameInOneStep) {
  namespace fs = std::filesystem;
  const fs::path dir = profile_.current_dir;
  std::ofstream(dir / "NEW.TMP") << "new";
  std::ofstream(dir / "Form.Frm") << "old";
  fs::create_directories(dir / "elsewhere");
  const fs::path outside = dir / "elsewhere" / "kept";
  std::ofstream(outside) << "outside";
  fs::create_symlink(outside, dir / "LINK.FRM");
  std::ofstream(dir / "TWO.TMP") << "two";
  fs::create_directory(dir / "DIR.FRM");

  EXPECT_TRUE(vpc::DosRename("new.tmp", "FORM.FRM").ok());
  EXPECT_EQ(HostBytes(dir / "Form.Frm"), "new") << "the old file's host name is kept";
  EXPECT_FALSE(fs::exists(dir / "NEW.TMP"));
  EXPECT_TRUE(vpc::DosRename("TWO.TMP", "LINK.FRM").ok());
  EXPECT_EQ(HostBytes(outside), "outside") << "a link is replaced, not written through";
  EXPECT_FALSE(fs::is_symlink(dir / "LINK.FRM"));

  struct Case {
    const char* from;
    const char* to;
    int error;
  } cases[] = {
      {"NONE.TMP", "X.FRM", vpc::kDosFileNotFound},
      {"FORM.FRM", "../X.FRM", vpc::kDosPathNotFound},
      {"FORM.FRM", "....", vpc::kDosPathNotFound},
      {"FORM.FRM", "DIR.FRM", vpc::kDosAccessDenied},
      {"FORM.FRM", vpc::ProgramPath().c_str(), vpc::kDosAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(vpc::DosRename(c.from, c.to).error, c.error) << c.from << " -> " << c.to;
  EXPECT_EQ(HostBytes(dir / "Form.Frm"), "new");
  fs::remove(outside);
  fs::remove_all(dir / "DIR.FRM");
  fs::remove(dir / "Form.Frm");
  fs::remove(dir / "LINK.FRM");
}

TEST_F(DosTest, ProgramFileWritesSurviveInTheOverlay) {
  {
    std::ofstream(profile_.program_file, std::ios::binary) << std::string(100, 'x');
  }
  std::filesystem::remove_all(profile_.state_dir);
  PowerOnWith(profile_);
  const vpc::DosResult f = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kReadWrite);
  ASSERT_TRUE(f.ok());
  vpc::DosSeek(f.value, 90, vpc::SeekFrom::kStart);
  const uint8_t seven[7] = {'1', '2', '3', '4', '5', '6', '7'};
  EXPECT_TRUE(vpc::DosWriteBytes(f.value, seven, 7).ok());
  vpc::DosSeek(f.value, 95, vpc::SeekFrom::kStart);
  EXPECT_FALSE(vpc::DosWriteBytes(f.value, seven, 7).ok()) << "no write past the end of the file";

  // A new run of the same executable reads the rewritten bytes.
  PowerOnWith(profile_);
  const vpc::DosResult g = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kRead);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(vpc::DosSeek(g.value, 0, vpc::SeekFrom::kEnd).value, 100);
  vpc::DosSeek(g.value, 88, vpc::SeekFrom::kStart);
  EXPECT_EQ(vpc::DosRead(g.value, vpc::Linear(0x5000, 0), 12).value, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vpc::MemAt(0x5000, 0)), 12), "xx1234567xxx");
  std::ifstream host(profile_.program_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(host), {}), std::string(100, 'x'))
      << "the executable itself is never written";

  // Another executable (other content) does not see this overlay.
  {
    std::ofstream(profile_.program_file, std::ios::binary) << std::string(100, 'y');
  }
  PowerOnWith(profile_);
  const vpc::DosResult h = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kRead);
  vpc::DosSeek(h.value, 90, vpc::SeekFrom::kStart);
  vpc::DosRead(h.value, vpc::Linear(0x5000, 0), 1);
  EXPECT_EQ(vpc::PeekB(0x5000, 0), 'y');
}

TEST_F(DosTest, ConsoleWritesThePageAndHandsLinesToTheHost) {
  vpc::DosConsoleWrite("ab\x08" "c\r\n\xC9\xCD\xBB\r\n", 0x1F);
  EXPECT_EQ(vpc::PeekB(0xB800, 0), 'a');
  EXPECT_EQ(vpc::PeekB(0xB800, 2), 'c') << "backspace moves back without erasing";
  EXPECT_EQ(vpc::PeekB(0xB800, 3), 0x1F);
  ASSERT_EQ(host_.lines.size(), 2u);
  EXPECT_EQ(host_.lines[0], "ac");
  EXPECT_EQ(host_.lines[1], "╔═╗");
}

TEST_F(DosTest, EnvironmentAndArguments) {
  vpc::Profile p = profile_;
  p.args = {"/nogif", "x"};
  PowerOnWith(p);
  EXPECT_EQ(vpc::ArgCount(), 2);
  EXPECT_EQ(vpc::Arg(1), "/nogif");
  EXPECT_EQ(vpc::Arg(3), "");
  EXPECT_EQ(vpc::GetEnv("blaster"), "A220 I5 D1 T4");
}

TEST(Cp437Test, GlyphsRoundTrip) {
  for (int c = 1; c < 256; ++c) {
    if (c == 0x20) continue;
    EXPECT_EQ(vpc::UnicodeToCp437(vpc::Cp437ToUnicode(static_cast<uint8_t>(c))), c);
  }
  EXPECT_EQ(vpc::Cp437ToUtf8("\x01\x7F\xB0\xFF"), "☺⌂░\u00A0");
  EXPECT_EQ(vpc::UnicodeToCp437(U'€'), -1);
}

}  // namespace
