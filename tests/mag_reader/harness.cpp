/*
 * Runs code under test on an emulated machine whose program file is an archive built by the test,
 * and defines the issue constants the magazine code needs. Constructing a Machine writes the
 * archive to a temporary directory, clears the input list and powers the machine on. The chained
 * calls then queue events stamped from a time cursor; Run starts the magazine's services and calls
 * the test's function while the link delivers due events at retraces. The input list, the link and
 * the exit message pointer are shared by the whole file, so Machines must be used one after
 * another, with input queued between construction and Run.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "mag/reader/article_store.h"
#include "mag/reader/viewer.h"
#include "mag/reader/xms_check.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

// The issue constants of the test build.
namespace mag {

// A label takes 13 bytes: a count of 3, the three characters and nine zeros. With the two offset
// bytes that follow it, a table entry takes 15.
#define ZTG_LABEL(a, b, c) 3, a, b, c, 0, 0, 0, 0, 0, 0, 0, 0, 0
#define ZTG_EMPTY 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
// Low byte first: 1600 is 0x640 and becomes 0x40, 0x06.
#define ZTG_OFF(n) (n) & 0xFF, (n) >> 8

const uint8_t MainMenu[kMenuRecordSize] = {};
const std::string_view IssueStem = "TEST-1";
const std::string_view ContactAddress = "tests@example.org";
const int32_t FormPicture = 0;
const int32_t IntroEndPicture = 0;
const int32_t ClosingPicture = 0;
const int32_t IntroData = 0;
const int32_t EffectsBank = 0;
const int32_t OptionsRecordOffset = 0;
const int32_t ArchiveLength = testing_reader::kArchiveLength;
const int32_t SearchBlock[4] = {testing_reader::kSearchBlock1, testing_reader::kSearchBlock2, 0, 0};
// Offsets are in bytes at 160 per row: 1600 is row 10, 4800 is row 30 and 6400 is the end of the
// 40-row block. Unused entries carry that end offset too. These numbers must change together with
// kSearchBlockRows.
const uint8_t SectionIndex[4][kSectionEntries * kSectionEntrySize] = {
    {ZTG_LABEL('J', 'A', 'N'), ZTG_OFF(0), ZTG_LABEL('F', 'E', 'B'), ZTG_OFF(1600), ZTG_LABEL('M', 'A', 'R'),
     ZTG_OFF(4800), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY,
     ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400)},
    {ZTG_LABEL('A', 'L', 'L'), ZTG_OFF(0), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY,
     ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY, ZTG_OFF(6400), ZTG_EMPTY,
     ZTG_OFF(6400)},
    {},
    {},
};
const uint8_t ExitScreen[kExitScreenSize] = {};
const uint8_t ScrambleKey = testing_reader::kKey;
const uint16_t KeyStreamStart = 0x1D0F;
const uint8_t DefaultCopyMask = 0xA5;
const uint16_t BankLengthMask = 0x3C96;

}  // namespace mag

namespace testing_reader {
namespace {

// Thrown out of a retrace to unwind code under test that would otherwise loop for ever; Run
// catches it.
struct TimedOut {};

class ScriptLink : public vpc::HostLink {
 public:
  std::vector<Input>* inputs = nullptr;
  size_t next = 0;
  int64_t deadline = 0;
  std::vector<std::string>* console = nullptr;
  std::function<void()> every_retrace;
  // Due input comes first, so the every_retrace function sees its effects, and the deadline is
  // checked last. An event takes effect at the first retrace at or after its time. The index moves
  // on before act runs, so an event is not repeated if act leads back here.
  void Retrace(int64_t now) override {
    while (next < inputs->size() && (*inputs)[next].at_ns <= now) (*inputs)[next++].act();
    if (every_retrace) every_retrace();
    if (now > deadline) throw TimedOut{};
  }
  void ConsoleLine(std::string_view utf8) override { console->emplace_back(utf8); }
};

std::vector<Input> g_inputs;
ScriptLink g_link;
// Null outside a run, which makes CaptureExitMessage do nothing.
std::string* g_exit_message = nullptr;

void CaptureExitMessage() {
  if (g_exit_message) *g_exit_message = mag::Run().exit_path.message;
}

int64_t Ns(double s) { return static_cast<int64_t>(s * vpc::kNsPerSecond); }

}  // namespace

// Text beyond 80 characters is dropped and shorter lines are filled with blanks, so a line always
// gives 160 bytes: "ROOT" becomes four text cells and 76 blanks.
std::vector<uint8_t> Rows(const std::vector<std::string>& lines, uint8_t attr) {
  std::vector<uint8_t> out;
  for (const std::string& line : lines) {
    for (int x = 0; x < 80; ++x) {
      out.push_back(x < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[x]) : ' ');
      out.push_back(attr);
    }
  }
  return out;
}

// The filler letter changes from row to row, so a shifted view shows at once: row 27 reads " Row
// 0027" and then forty times 'b'.
std::vector<uint8_t> NumberedRows(int count, const std::string& tag) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %s %04d", tag.c_str(), i);
    lines.push_back(std::string(buf) + std::string(40, static_cast<char>('a' + i % 26)));
  }
  return Rows(lines);
}

// Scrambles by XOR with the key. The range is not checked: at plus the item's size must stay
// within kArchiveLength. It leaves next alone, so items put at fixed offsets must keep clear of
// those Add places.
void Archive::Put(int32_t at, const std::vector<uint8_t>& item, bool plain) {
  for (size_t i = 0; i < item.size(); ++i) bytes[at + i] = plain ? item[i] : item[i] ^ kKey;
}

int32_t Archive::Add(const std::vector<uint8_t>& item, bool plain) {
  const int32_t at = next;
  Put(at, item, plain);
  // Leaves 16 bytes between items: a 160-byte item at 16 is followed by one at 192.
  next += static_cast<int32_t>(item.size()) + 16;
  return at;
}

int32_t Archive::AddMenu(const mag::MenuRecord& r) {
  std::vector<uint8_t> b(mag::kMenuRecordSize);
  mag::EncodeMenuRecord(r, std::span<uint8_t, mag::kMenuRecordSize>(b.data(), b.size()));
  return Add(b);
}

// Entries start on row 2. Slot 0 gets the length of a full screen, 25 rows of 160 bytes, but no
// offset; the caller sets that.
mag::MenuRecord Layout(int left, int right) {
  mag::MenuRecord r;
  r.LeftCount = static_cast<int16_t>(left);
  r.RightCount = static_cast<int16_t>(right);
  r.FirstRow = 2;
  r.LeftX = 3;
  r.LeftWidth = 30;
  r.RightX = 42;
  r.RightWidth = 30;
  r.Length[0] = 4000;
  return r;
}

Machine::Machine(const Archive& archive) {
  char tmpl[] = "/tmp/ztg-reader-XXXXXX";
  // mkdtemp writes the final name into its argument, so the template must be a writable array.
  dir = mkdtemp(tmpl);
  const auto program = dir / "TEST.EXE";
  std::ofstream(program, std::ios::binary).write(reinterpret_cast<const char*>(archive.bytes.data()),
                                                 static_cast<std::streamsize>(archive.bytes.size()));
  std::filesystem::create_directory(dir / "cwd");
  vpc::Profile p;
  p.host = "headless";
  p.program_file = program.string();
  p.program_name = "C:\\TEST.EXE";
  p.state_dir = (dir / "state").string();
  p.current_dir = (dir / "cwd").string();
  g_inputs.clear();
  // Resets the position in the input list and drops the every_retrace function of an earlier
  // Machine. The pointers are set before PowerOn receives the link.
  g_link = ScriptLink{};
  g_link.inputs = &g_inputs;
  g_link.console = &console;
  mag::PowerOn(p, &g_link);
}

Machine::~Machine() {
  // Exported files go with the directory, so a test has to read them while its Machine still
  // exists.
  std::filesystem::remove_all(dir);
}

Machine& Machine::EveryRetrace(std::function<void()> fn) {
  g_link.every_retrace = std::move(fn);
  return *this;
}

Machine& Machine::Wait(double seconds) {
  cursor_ += Ns(seconds);
  return *this;
}

// The release follows 40 ms after the press, and the cursor moves 100 ms, so the next key starts
// after this one is up.
Machine& Machine::Key(uint16_t key) {
  g_inputs.push_back({cursor_, [key] { vpc::KeyDown(key); }});
  g_inputs.push_back({cursor_ + Ns(0.04), [key] { vpc::KeyUp(key); }});
  return Wait(0.1);
}

Machine& Machine::Type(const std::string& s) {
  for (char c : s) {
    g_inputs.push_back({cursor_, [c] { vpc::TypeCharacter(static_cast<uint8_t>(c)); }});
    Wait(0.05);
  }
  return *this;
}

Machine& Machine::Hold(uint16_t key, double seconds) {
  g_inputs.push_back({cursor_, [key] { vpc::KeyDown(key); }});
  g_inputs.push_back({cursor_ + Ns(seconds), [key] { vpc::KeyUp(key); }});
  return Wait(seconds + 0.1);
}

Machine& Machine::Click(int col, int row, int button) {
  // Aims at the middle of an 8 by 8 cell: column 37, row 2 gives x = 292, y = 12.
  const int x = (col - 1) * 8 + 4, y = (row - 1) * 8 + 4;
  g_inputs.push_back({cursor_, [=] {
                        if (col > 0) vpc::MouseMoveTo(x, y);
                        vpc::MouseButton(button, true);
                      }});
  g_inputs.push_back({cursor_ + Ns(0.04), [=] { vpc::MouseButton(button, false); }});
  return Wait(0.1);
}

Machine& Machine::MoveMouse(int dx, int dy) {
  g_inputs.push_back({cursor_, [=] { vpc::MouseMotion(dx, dy); }});
  return Wait(0.1);
}

Machine& Machine::Probe(std::function<void()> fn) {
  // Leaves the cursor where it is, so a key queued next has the same time as the probe.
  g_inputs.push_back({cursor_, std::move(fn)});
  return *this;
}

int Machine::Run(const std::function<void()>& fn, double timeout_seconds) {
  // The sort is stable so that events of equal time keep their queue order: a Probe followed by a
  // Key sees the screen as it was before the press.
  std::stable_sort(g_inputs.begin(), g_inputs.end(), [](const Input& a, const Input& b) { return a.at_ns < b.at_ns; });
  g_link.deadline = vpc::Now() + Ns(timeout_seconds);
  g_exit_message = &exit_message;
  int code = -1;
  bool returned = false;
  try {
    // Registered before the other start-up steps, so a step that ends the program still has its
    // message captured.
    mag::AddExitRoutine(CaptureExitMessage);
    mag::InitArticleStore();
    if (!mag::AllocateSharedBuffer()) throw std::runtime_error("shared buffer");
    mag::SaveKeyboardVector();
    mag::InstallMusicTimer();
    mag::InstallTickHandler();
    mag::InstallKeyboardHandler();
    if (!mag::OpenProgramFile()) throw std::runtime_error("program file");
    mag::CheckExtendedMemory();
    mag::SetTextMode();
    mag::RestoreTextState();
    mag::MouseStart();
    mag::Run().fade.level = 64;
    mag::Run().fade.step = 0;
    fn();
    // Halt ends in ProgramExit even after a normal return. The flag tells that case, reported as
    // -1, from code under test that ended the program itself, perhaps also with code 0.
    returned = true;
    mag::Halt(0);
  } catch (const vpc::ProgramExit& e) {
    code = returned ? -1 : e.code;
  } catch (const TimedOut&) {
    code = 124;
    try {
      // The timeout unwound the code without passing through the exit path, so it is run here. Its
      // ProgramExit is swallowed and the result stays 124.
      mag::Halt(124);
    } catch (const vpc::ProgramExit&) {
    }
  }
  g_exit_message = nullptr;
  return code;
}

std::string RowText(const uint8_t* row) {
  std::string s;
  for (int x = 0; x < 80; ++x) s.push_back(static_cast<char>(row[x * 2]));
  return s;
}

std::vector<std::string> VisibleRows() {
  std::vector<std::string> out;
  const uint32_t start = vpc::VgaStartAddress();
  const uint8_t* page = mag::TextPage();
  // The start address counts cells, hence the doubling, and rows wrap within 32 KB: start 16000
  // and row 5 give byte 32800, which becomes 32.
  for (int r = 0; r < 25; ++r) out.push_back(RowText(page + (start + r * 80) * 2 % 0x8000));
  return out;
}

// Row 0 is expected to show the options hint in place of its own text. The article must hold at
// least first + 25 rows, as nothing here checks its end.
std::vector<std::string> ArticleRowsText(const std::vector<uint8_t>& article, int first) {
  std::vector<std::string> out;
  for (int r = first; r < first + 25; ++r) {
    if (r == 0) {
      out.emplace_back(mag::kOptionsHint);
    } else {
      out.push_back(RowText(article.data() + r * 160));
    }
  }
  return out;
}

}  // namespace testing_reader
