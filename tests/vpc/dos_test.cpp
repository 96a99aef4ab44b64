// DOS files in the current directory, the program file's overlay and the
// console.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <utility>

#include "support/machine_fixture.h"
#include "vpc/cp437.h"
#include "vpc/dos.h"
#include "vpc/memory.h"
#include "vpc/program_file.h"

namespace {

using testing_support::MachineTest;
using testing_support::ScratchDir;

// Runs the DOS file calls against a real folder and checks both sides: the result the program gets
// and the bytes or names left on the host. The program file is a special case, since writes to it
// go to a separate overlay that is found again at the next power-on by a key taken from the
// executable's contents. Those tests therefore rewrite the file, close it, and call PowerOnWith
// before they open it through DOS. The rest covers console output, arguments and environment, and
// the mapping between code page 437 and Unicode in both directions.
class DosTest : public MachineTest {};

TEST_F(DosTest, OnlyPlainDosNamesReachTheHost) {
  // Accepted names have one to eight characters and, if there is a dot, an extension of one to
  // three. Folders, drives, spaces, an empty base or an empty extension are refused.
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
      // The error is "path not found" for every refused name, even where only the length is wrong.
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
  // Two back from the end of five bytes is offset 3, so the read below finds 4 and 5.
  EXPECT_EQ(vpc::DosSeek(f.value, -2, vpc::SeekFrom::kEnd).value, 3);
  // Asking for 10 bytes with 2 left gives a short count, not an error.
  EXPECT_EQ(vpc::DosRead(f.value, vpc::Linear(0x5000, 0), 10).value, 2);
  EXPECT_EQ(vpc::PeekB(0x5000, 0), 4);
  // Closed before the host is checked, because a written file reaches its name only when it is
  // complete.
  vpc::DosClose(f.value);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ScratchDir()) / "DATA.BIN"));
  EXPECT_EQ(vpc::DosOpen("data.bin", vpc::OpenMode::kRead).error, 0) << "names are not case-sensitive";
  EXPECT_EQ(vpc::DosOpen("NONE.BIN", vpc::OpenMode::kRead).error, vpc::kDosFileNotFound);
}

// Reads the file straight from the host, past the DOS layer. A missing file gives an empty string,
// so a match with non-empty text also shows that the file exists.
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
  // The target must be missing: a check that follows links would then call LINK.TXT free, and
  // creating it would make the file outside.
  fs::remove(outside);
  fs::create_symlink(outside, dir / "LINK.TXT");
  fs::create_directory(dir / "SUB");
  // Names match in any case, and a dangling link or a folder takes a name just as a file does.
  for (const char* name : {"OLD.TXT", "old.txt", "LINK.TXT", "SUB"}) {
    EXPECT_EQ(vpc::DosCreateNew(name).error, vpc::kDosFileExists) << name;
  }
  EXPECT_EQ(HostBytes(dir / "OLD.TXT"), "old");
  EXPECT_FALSE(fs::exists(outside)) << "the link was not followed";
  EXPECT_EQ(vpc::DosCreateNew("../X.TXT").error, vpc::kDosPathNotFound);
  // The program's own path is refused as access denied, not as an existing file.
  EXPECT_EQ(vpc::DosCreateNew(vpc::ProgramPath()).error, vpc::kDosAccessDenied);

  const vpc::DosResult f = vpc::DosCreateNew("NEW.TXT");
  ASSERT_TRUE(f.ok());
  const uint8_t bytes[] = {'n', 'e', 'w'};
  EXPECT_EQ(vpc::DosWriteBytes(f.value, bytes, 3).value, 3);
  EXPECT_TRUE(vpc::DosClose(f.value).ok());
  EXPECT_EQ(HostBytes(dir / "NEW.TXT"), "new");
  // create_symlink throws when its name is taken, so a second run in the same folder needs these
  // names gone.
  fs::remove(dir / "LINK.TXT");
  fs::remove_all(dir / "SUB");
  fs::remove(dir / "OLD.TXT");
  fs::remove(dir / "NEW.TXT");
}

TEST_F(DosTest, RenameReplacesTheNameInOneStep) {
  namespace fs = std::filesystem;
  const fs::path dir = profile_.current_dir;
  std::ofstream(dir / "NEW.TMP") << "new";
  // The mixed-case host name lets the test tell a replaced file from a second one called FORM.FRM.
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
  EXPECT_EQ(vpc::DosRename("TWO.TMP", "LINK.FRM").error, vpc::kDosAccessDenied);
  EXPECT_EQ(HostBytes(outside), "outside") << "a link is neither replaced nor written through";
  EXPECT_TRUE(fs::is_symlink(dir / "LINK.FRM"));
  // A refused rename leaves its source where it was.
  EXPECT_EQ(HostBytes(dir / "TWO.TMP"), "two");

  // Held in a variable because the table below keeps a pointer into it.
  const std::string program = vpc::ProgramPath();
  // Each row must fail with its own error: a missing source, two bad target names, a folder as
  // target and the program file as target.
  struct Case {
    const char* from;
    const char* to;
    int error;
  } cases[] = {
      {"NONE.TMP", "X.FRM", vpc::kDosFileNotFound},
      {"FORM.FRM", "../X.FRM", vpc::kDosPathNotFound},
      {"FORM.FRM", "....", vpc::kDosPathNotFound},
      {"FORM.FRM", "DIR.FRM", vpc::kDosAccessDenied},
      {"FORM.FRM", program.c_str(), vpc::kDosAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(vpc::DosRename(c.from, c.to).error, c.error) << c.from << " -> " << c.to;
  // Four of the failed renames had this file as their source, and it must still be there
  // unchanged.
  EXPECT_EQ(HostBytes(dir / "Form.Frm"), "new");
  fs::remove(outside);
  fs::remove_all(dir / "DIR.FRM");
  fs::remove(dir / "Form.Frm");
  fs::remove(dir / "LINK.FRM");
  fs::remove(dir / "TWO.TMP");
}

TEST_F(DosTest, ProgramFileWritesSurviveInTheOverlay) {
  {
    // The inner block closes the stream, so all 100 bytes are on disk before the machine opens the
    // file.
    std::ofstream(profile_.program_file, std::ios::binary) << std::string(100, 'x');
  }
  // Drops saved overlays, since one kept for the same 100 bytes by an earlier run would change
  // what is read.
  std::filesystem::remove_all(profile_.state_dir);
  PowerOnWith(profile_);
  const vpc::DosResult f = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kReadWrite);
  ASSERT_TRUE(f.ok());
  // Seven bytes from 90 cover offsets 90 to 96.
  vpc::DosSeek(f.value, 90, vpc::SeekFrom::kStart);
  const uint8_t seven[7] = {'1', '2', '3', '4', '5', '6', '7'};
  EXPECT_TRUE(vpc::DosWriteBytes(f.value, seven, 7).ok());
  vpc::DosSeek(f.value, 95, vpc::SeekFrom::kStart);
  // 95 + 7 is 102, past the 100 bytes, so the whole write is refused; the overlay cannot make the
  // file grow.
  EXPECT_FALSE(vpc::DosWriteBytes(f.value, seven, 7).ok()) << "no write past the end of the file";

  // A new run of the same executable reads the rewritten bytes.
  PowerOnWith(profile_);
  const vpc::DosResult g = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kRead);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(vpc::DosSeek(g.value, 0, vpc::SeekFrom::kEnd).value, 100);
  vpc::DosSeek(g.value, 88, vpc::SeekFrom::kStart);
  EXPECT_EQ(vpc::DosRead(g.value, vpc::Linear(0x5000, 0), 12).value, 12);
  // Offsets 88 to 99: two old bytes, the seven written ones, three old bytes. The 6 and 7 at 95
  // and 96 also show that the refused write stored nothing.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vpc::MemAt(0x5000, 0)), 12), "xx1234567xxx");
  std::ifstream host(profile_.program_file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(host), {}), std::string(100, 'x'))
      << "the executable itself is never written";

  // Another executable (other content) does not see this overlay.
  {
    // The size stays at 100, so only the content tells the two executables apart.
    std::ofstream(profile_.program_file, std::ios::binary) << std::string(100, 'y');
  }
  PowerOnWith(profile_);
  const vpc::DosResult h = vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kRead);
  vpc::DosSeek(h.value, 90, vpc::SeekFrom::kStart);
  vpc::DosRead(h.value, vpc::Linear(0x5000, 0), 1);
  // The overlay of the first executable has '1' at this offset.
  EXPECT_EQ(vpc::PeekB(0x5000, 0), 'y');
}

// A small 64-bit executable: a loaded segment, a build-identity note, a
// debug section and bytes appended after the image (the content).
struct ElfFixture {
  // When false, the note's program header becomes PT_NULL. The note bytes stay in the image but
  // are no longer marked as a note.
  bool with_id = true;
  uint8_t id = 0x11;
  uint8_t debug = 0x22;
  uint8_t code = 0x33;
  std::string tail = "CONTENT";

  // Lays out the ELF header, two program headers, the note, code, debug bytes, two section headers
  // and then the tail. The key tests change one field at a time, so each part must stay in its own
  // range.
  std::string Bytes() const {
    // With 56-byte program headers and 64-byte section headers the note starts at 176, the code at
    // 212, the debug bytes at 228 and the section table at 292; the tail follows at 420.
    constexpr size_t kPh = 64, kNote = kPh + 2 * sizeof(Elf64_Phdr), kNoteSize = 12 + 4 + 20,
                     kCode = kNote + kNoteSize, kDebug = kCode + 16, kSh = kDebug + 64;
    std::string out(kSh + 2 * sizeof(Elf64_Shdr), '\0');
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_type = ET_EXEC;
    eh.e_phoff = kPh;
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = 2;
    eh.e_shoff = kSh;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 2;
    std::memcpy(out.data(), &eh, sizeof eh);
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    // The segment starts at offset 0 and ends where the debug bytes begin, so it takes in the
    // headers, note and code but no debug bytes.
    load.p_filesz = kDebug;
    Elf64_Phdr note{};
    note.p_type = with_id ? PT_NOTE : PT_NULL;
    note.p_offset = kNote;
    note.p_filesz = kNoteSize;
    std::memcpy(out.data() + kPh, &load, sizeof load);
    std::memcpy(out.data() + kPh + sizeof load, &note, sizeof note);
    // Name size 4 and descriptor size 20; this header is 12 bytes, so the name goes at 12 and the
    // identity at 16.
    const Elf64_Nhdr nh{4, 20, NT_GNU_BUILD_ID};
    std::memcpy(out.data() + kNote, &nh, sizeof nh);
    // Four bytes, because the name's closing zero is part of it.
    std::memcpy(out.data() + kNote + 12, "GNU", 4);
    std::memset(out.data() + kNote + 16, id, 20);
    std::memset(out.data() + kCode, code, 16);
    std::memset(out.data() + kDebug, debug, 64);
    Elf64_Shdr sh{};
    sh.sh_type = SHT_PROGBITS;
    sh.sh_offset = kDebug;
    sh.sh_size = 64;
    // Goes into the second slot; the first stays all zero, as ELF reserves section 0.
    std::memcpy(out.data() + kSh + sizeof(Elf64_Shdr), &sh, sizeof sh);
    // The tail lies past everything the headers describe, which is what makes it appended content.
    return out + tail;
  }
};

// The overlay is keyed to what identifies the issue: the build identity (or
// without one the loaded bytes) and the appended content, never the debug
// information; the same file always finds the same overlay.
TEST_F(DosTest, OverlayKeyFollowsTheBuildAndTheContentNotTheDebugInformation) {
  // Returns the overlay path for one executable. The file must be written and closed before
  // power-on, and it is opened through DOS before the path is asked for.
  const auto key = [&](const ElfFixture& e) {
    {
      std::ofstream(profile_.program_file, std::ios::binary) << e.Bytes();
    }
    PowerOnWith(profile_);
    EXPECT_TRUE(vpc::DosOpen(vpc::ProgramPath(), vpc::OpenMode::kRead).ok());
    return vpc::ProgramOverlayPath();
  };
  const ElfFixture base;
  const std::string k = key(base);
  EXPECT_EQ(key(base), k) << "same file, same key";
  // Each row changes one field of the base file. "CONTENS" is as long as "CONTENT", so the
  // appended bytes must count and not just their number; "CONTENT!" adds a byte.
  struct Case {
    const char* what;
    ElfFixture elf;
    bool same;
  } cases[] = {
      {"other debug bytes", {.debug = 0x44}, true},
      {"other code, same build identity", {.code = 0x44}, true},
      {"other build identity", {.id = 0x44}, false},
      {"other content appended", {.tail = "CONTENS"}, false},
      {"longer content appended", {.tail = "CONTENT!"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(key(c.elf) == k, c.same) << c.what;

  // With no note marked, the key has to come from the loaded range, which ends before the debug
  // bytes. That is why a debug change keeps this key and a code change does not.
  const std::string no_id = key({.with_id = false});
  EXPECT_NE(no_id, k);
  EXPECT_EQ(key({.with_id = false, .debug = 0x44}), no_id) << "without an identity: the debug bytes still do not count";
  EXPECT_NE(key({.with_id = false, .code = 0x44}), no_id) << "without an identity: the loaded bytes do";
}

TEST_F(DosTest, ConsoleWritesThePageAndHandsLinesToTheHost) {
  // The literal is split after \x08 because the c would otherwise be read as another hex digit.
  // 1Fh is the attribute for the text.
  vpc::DosConsoleWrite("ab\x08" "c\r\n\xC9\xCD\xBB\r\n", 0x1F);
  EXPECT_EQ(vpc::PeekB(0xB800, 0), 'a');
  // A cell is two bytes, character then attribute, so offset 2 is the second column: c has
  // replaced b.
  EXPECT_EQ(vpc::PeekB(0xB800, 2), 'c') << "backspace moves back without erasing";
  EXPECT_EQ(vpc::PeekB(0xB800, 3), 0x1F);
  ASSERT_EQ(host_.lines.size(), 2u);
  // The host gets the line as it stands on the page after the backspace, not the characters as
  // sent.
  EXPECT_EQ(host_.lines[0], "ac");
  // The box-drawing codes C9h, CDh and BBh arrive at the host as UTF-8.
  EXPECT_EQ(host_.lines[1], "╔═╗");
}

TEST_F(DosTest, EnvironmentAndArguments) {
  vpc::Profile p = profile_;
  p.args = {"/nogif", "x"};
  PowerOnWith(p);
  EXPECT_EQ(vpc::ArgCount(), 2);
  // Arguments count from 1, and an index past the last gives an empty string.
  EXPECT_EQ(vpc::Arg(1), "/nogif");
  EXPECT_EQ(vpc::Arg(3), "");
  // The variable is found whatever the case of the name asked for.
  EXPECT_EQ(vpc::GetEnv("blaster"), "A220 I5 D1 T4");
}

// Every code that is not plain ASCII, written from the code page's chart:
// the display's pictures for 01h..1Fh and 7Fh, the accented letters, box
// drawing, blocks and Greek and mathematical signs of 80h..FFh.
TEST(Cp437Test, CodesMapToTheCodePagesCharacters) {
  // Holds 160 pairs: 31 for 01h to 1Fh, one for 7Fh and 128 for the upper half. No character
  // appears twice, so the way back to a code is unambiguous.
  const std::pair<uint8_t, char32_t> chart[] = {
      {0x01, U'\x263A'}, {0x02, U'\x263B'}, {0x03, U'\x2665'}, {0x04, U'\x2666'}, {0x05, U'\x2663'}, {0x06, U'\x2660'},
      {0x07, U'\x2022'}, {0x08, U'\x25D8'}, {0x09, U'\x25CB'}, {0x0A, U'\x25D9'}, {0x0B, U'\x2642'}, {0x0C, U'\x2640'},
      {0x0D, U'\x266A'}, {0x0E, U'\x266B'}, {0x0F, U'\x263C'}, {0x10, U'\x25BA'}, {0x11, U'\x25C4'}, {0x12, U'\x2195'},
      {0x13, U'\x203C'}, {0x14, U'\x00B6'}, {0x15, U'\x00A7'}, {0x16, U'\x25AC'}, {0x17, U'\x21A8'}, {0x18, U'\x2191'},
      {0x19, U'\x2193'}, {0x1A, U'\x2192'}, {0x1B, U'\x2190'}, {0x1C, U'\x221F'}, {0x1D, U'\x2194'}, {0x1E, U'\x25B2'},
      {0x1F, U'\x25BC'}, {0x7F, U'\x2302'}, {0x80, U'\x00C7'}, {0x81, U'\x00FC'}, {0x82, U'\x00E9'}, {0x83, U'\x00E2'},
      {0x84, U'\x00E4'}, {0x85, U'\x00E0'}, {0x86, U'\x00E5'}, {0x87, U'\x00E7'}, {0x88, U'\x00EA'}, {0x89, U'\x00EB'},
      {0x8A, U'\x00E8'}, {0x8B, U'\x00EF'}, {0x8C, U'\x00EE'}, {0x8D, U'\x00EC'}, {0x8E, U'\x00C4'}, {0x8F, U'\x00C5'},
      {0x90, U'\x00C9'}, {0x91, U'\x00E6'}, {0x92, U'\x00C6'}, {0x93, U'\x00F4'}, {0x94, U'\x00F6'}, {0x95, U'\x00F2'},
      {0x96, U'\x00FB'}, {0x97, U'\x00F9'}, {0x98, U'\x00FF'}, {0x99, U'\x00D6'}, {0x9A, U'\x00DC'}, {0x9B, U'\x00A2'},
      {0x9C, U'\x00A3'}, {0x9D, U'\x00A5'}, {0x9E, U'\x20A7'}, {0x9F, U'\x0192'}, {0xA0, U'\x00E1'}, {0xA1, U'\x00ED'},
      {0xA2, U'\x00F3'}, {0xA3, U'\x00FA'}, {0xA4, U'\x00F1'}, {0xA5, U'\x00D1'}, {0xA6, U'\x00AA'}, {0xA7, U'\x00BA'},
      {0xA8, U'\x00BF'}, {0xA9, U'\x2310'}, {0xAA, U'\x00AC'}, {0xAB, U'\x00BD'}, {0xAC, U'\x00BC'}, {0xAD, U'\x00A1'},
      {0xAE, U'\x00AB'}, {0xAF, U'\x00BB'}, {0xB0, U'\x2591'}, {0xB1, U'\x2592'}, {0xB2, U'\x2593'}, {0xB3, U'\x2502'},
      {0xB4, U'\x2524'}, {0xB5, U'\x2561'}, {0xB6, U'\x2562'}, {0xB7, U'\x2556'}, {0xB8, U'\x2555'}, {0xB9, U'\x2563'},
      {0xBA, U'\x2551'}, {0xBB, U'\x2557'}, {0xBC, U'\x255D'}, {0xBD, U'\x255C'}, {0xBE, U'\x255B'}, {0xBF, U'\x2510'},
      {0xC0, U'\x2514'}, {0xC1, U'\x2534'}, {0xC2, U'\x252C'}, {0xC3, U'\x251C'}, {0xC4, U'\x2500'}, {0xC5, U'\x253C'},
      {0xC6, U'\x255E'}, {0xC7, U'\x255F'}, {0xC8, U'\x255A'}, {0xC9, U'\x2554'}, {0xCA, U'\x2569'}, {0xCB, U'\x2566'},
      {0xCC, U'\x2560'}, {0xCD, U'\x2550'}, {0xCE, U'\x256C'}, {0xCF, U'\x2567'}, {0xD0, U'\x2568'}, {0xD1, U'\x2564'},
      {0xD2, U'\x2565'}, {0xD3, U'\x2559'}, {0xD4, U'\x2558'}, {0xD5, U'\x2552'}, {0xD6, U'\x2553'}, {0xD7, U'\x256B'},
      {0xD8, U'\x256A'}, {0xD9, U'\x2518'}, {0xDA, U'\x250C'}, {0xDB, U'\x2588'}, {0xDC, U'\x2584'}, {0xDD, U'\x258C'},
      {0xDE, U'\x2590'}, {0xDF, U'\x2580'}, {0xE0, U'\x03B1'}, {0xE1, U'\x00DF'}, {0xE2, U'\x0393'}, {0xE3, U'\x03C0'},
      {0xE4, U'\x03A3'}, {0xE5, U'\x03C3'}, {0xE6, U'\x00B5'}, {0xE7, U'\x03C4'}, {0xE8, U'\x03A6'}, {0xE9, U'\x0398'},
      {0xEA, U'\x03A9'}, {0xEB, U'\x03B4'}, {0xEC, U'\x221E'}, {0xED, U'\x03C6'}, {0xEE, U'\x03B5'}, {0xEF, U'\x2229'},
      {0xF0, U'\x2261'}, {0xF1, U'\x00B1'}, {0xF2, U'\x2265'}, {0xF3, U'\x2264'}, {0xF4, U'\x2320'}, {0xF5, U'\x2321'},
      {0xF6, U'\x00F7'}, {0xF7, U'\x2248'}, {0xF8, U'\x00B0'}, {0xF9, U'\x2219'}, {0xFA, U'\x00B7'}, {0xFB, U'\x221A'},
      {0xFC, U'\x207F'}, {0xFD, U'\x00B2'}, {0xFE, U'\x25A0'}, {0xFF, U'\x00A0'},
  };
  for (const auto& [code, unicode] : chart) {
    // Compared as plain numbers so that a failure prints the code points in hex.
    EXPECT_EQ(static_cast<uint32_t>(vpc::Cp437ToUnicode(code)), static_cast<uint32_t>(unicode)) << std::hex << int(code);
    EXPECT_EQ(vpc::UnicodeToCp437(unicode), code) << std::hex << int(code);
  }
  // Printable ASCII, 20h to 7Eh, maps to itself; here only the way to Unicode is checked.
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(vpc::Cp437ToUnicode(static_cast<uint8_t>(c)), char32_t(c)) << c;
}

TEST(Cp437Test, GlyphsRoundTrip) {
  // Codes 0 and 20h are left out, so nothing here fixes which code a space comes back as.
  for (int c = 1; c < 256; ++c) {
    if (c == 0x20) continue;
    EXPECT_EQ(vpc::UnicodeToCp437(vpc::Cp437ToUnicode(static_cast<uint8_t>(c))), c);
  }
  // 01h and 7Fh come out as pictures, not as control characters, and FFh as a no-break space.
  EXPECT_EQ(vpc::Cp437ToUtf8("\x01\x7F\xB0\xFF"), "☺⌂░\u00A0");
  // A character outside the code page gives -1, which cannot be mistaken for one of the codes 0 to
  // 255.
  EXPECT_EQ(vpc::UnicodeToCp437(U'€'), -1);
}

}  // namespace
