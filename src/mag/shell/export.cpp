/*
 * Writes the menus and readable items of the issue to one text file. After the root record is
 * checked and the file created, the menu tree is walked twice, first for the menu screens and then
 * for the contents. Both walks use the file handle and the path of open menus in the run's export
 * state. They also read into the same shared buffer, so each block has to be written out before
 * the next is read.
 */
#include "mag/shell/export.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mag/menu/menu.h"
#include "mag/shell/archive.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "vpc/dos.h"

namespace mag {
namespace {

constexpr uint8_t kCheckMark = 0xFB;
constexpr uint8_t kFullBlock = 0xDB;

ExportState& Export() { return Run().text_export; }

[[noreturn]] void WriteFailed() {
  // The message is set before Halt, because the exit routines print it and Halt clears it after
  // they have run.
  Run().exit_path.message = "File write error";
  Halt(1);
}

void WriteLine(std::string line) {
  line = TrimmedLine(std::move(line));
  line += "\r\n";
  const vpc::DosResult r = vpc::DosWriteBytes(Export().file, reinterpret_cast<const uint8_t*>(line.data()),
                                              static_cast<uint16_t>(line.size()));
  // A full disk can show as a successful write of fewer bytes, so the count is compared as well.
  if (!r.ok() || r.value != static_cast<int32_t>(line.size())) WriteFailed();
}

bool IsSubMenu(int16_t kind) {
  return kind == static_cast<int16_t>(EntryKind::SubMenu) || kind == static_cast<int16_t>(EntryKind::LockedSubMenu);
}

// A sub-menu's record position; a locked one's follows its password.
int32_t SubMenuPosition(const MenuRecord& r, int i) {
  // Record offsets count from the archive base, while the path holds absolute file positions. With
  // base 100000, offset 500 and a password of 8 bytes, a locked sub-menu is at 100508.
  int32_t at = Run().archive.base + r.Offset[i];
  if (r.Kind[i] == static_cast<int16_t>(EntryKind::LockedSubMenu)) at += r.Length[i];
  // The path holds just the sub-menus open at the moment, so one menu may be reached through two
  // branches but not from inside itself.
  if (std::find(Export().path.begin(), Export().path.end(), at) != Export().path.end()) ArchiveReadFailed();
  return at;
}

void ExportMenuScreens(const MenuRecord& r) {
  // Entry 0 describes the menu's own screen; the selectable entries start at 1.
  ReadArchiveBlock(r.Offset[0], static_cast<uint16_t>(r.Length[0]));
  WriteLine({});
  WriteScreenLines(SharedBuffer(), static_cast<uint16_t>(r.Length[0]));
  const int n = r.LeftCount + r.RightCount;
  for (int i = 1; i <= n; ++i) {
    if (!IsSubMenu(r.Kind[i])) continue;
    Export().path.push_back(SubMenuPosition(r, i));
    // NoExport is not tested in this walk, so the screen of such a menu is still written;
    // ExportContents leaves out what lies below it.
    ExportMenuScreens(LoadMenuRecord(Export().path.back()));
    Export().path.pop_back();
  }
}

void ExportScreenItem(const MenuRecord& r, int i) {
  const int16_t kind = r.Kind[i];
  const int32_t skip = kind == static_cast<int16_t>(EntryKind::VoteForm) ? kVoteHeader
                       : kind == static_cast<int16_t>(EntryKind::Quiz)   ? kQuizHeader
                                                                         : 0;
  SeekArchive(r.Offset[i] + skip);
  int32_t remaining = r.Length[i] - skip;
  uint8_t* buffer = SharedBuffer();
  // A full read of 64,000 bytes is exactly 400 rows, so no row is split between two reads. An item
  // of 160,768 bytes takes two full reads and a last one of 32,768.
  while (remaining >= kLargestRead) {
    ReadProgramFile(SharedBufferLinear(), kLargestRead);
    Descramble(buffer, kLargestRead);
    WriteScreenLines(buffer, kLargestRead);
    remaining -= kLargestRead;
  }
  // Nothing is left when the length is an exact multiple of a full read, or no longer than the
  // skipped header.
  if (remaining <= 0) return;
  const uint16_t n = static_cast<uint16_t>(remaining);
  ReadProgramFile(SharedBufferLinear(), n);
  Descramble(buffer, n);
  if (kind == static_cast<int16_t>(EntryKind::Quiz)) {
    // The quiz's own check marks in column 7 are not part of its text.
    for (int row = 0; row < n / 160; ++row) {
      // Cells are two bytes, so column 7 starts 12 bytes into the row; in row 3 that is byte 492.
      // A check mark with an attribute other than 15 stays.
      uint8_t* cell = buffer + row * 160 + 6 * 2;
      if (cell[0] == kCheckMark && cell[1] == 15) cell[0] = ' ';
    }
  }
  WriteScreenLines(buffer, n);
}

void ExportContents(const MenuRecord& r) {
  const int n = r.LeftCount + r.RightCount;
  for (int i = 1; i <= n; ++i) {
    switch (r.Kind[i]) {
      case static_cast<int16_t>(EntryKind::SubMenu):
      case static_cast<int16_t>(EntryKind::LockedSubMenu): {
        Export().path.push_back(SubMenuPosition(r, i));
        const MenuRecord sub = LoadMenuRecord(Export().path.back());
        // A set NoExport drops the menu's items and its sub-menus with them.
        if (sub.NoExport == 0) ExportContents(sub);
        Export().path.pop_back();
        break;
      }
      case static_cast<int16_t>(EntryKind::Article):
      case static_cast<int16_t>(EntryKind::IndexedArticle):
      case static_cast<int16_t>(EntryKind::VoteForm):
      case static_cast<int16_t>(EntryKind::Quiz):
      case static_cast<int16_t>(EntryKind::AppForm):
      case static_cast<int16_t>(EntryKind::FrmForm):
        ExportScreenItem(r, i);
        break;
      case static_cast<int16_t>(EntryKind::PlainArticle):
        // A plain article is read in one piece; the upper limit also keeps the cast to 16 bits
        // exact.
        if (r.Length[i] >= 1 && r.Length[i] <= kLargestRead) {
          ReadArchiveBlock(r.Offset[i], static_cast<uint16_t>(r.Length[i]));
          WritePlainLines(SharedBuffer(), static_cast<uint32_t>(r.Length[i]));
        }
        break;
      default:
        break;  // nothing of the other kinds is text
    }
  }
}

}  // namespace

std::string ScreenRowText(const uint8_t* row, uint32_t piece) {
  std::string line;
  for (uint32_t c = 0; c + 1 < piece; c += 2) {  // an odd last byte is no cell
    const uint8_t ch = row[c], attr = row[c + 1];
    // The masks drop the brightness and blink bits, so attribute 0x19 gives colour 1 on background
    // 1.
    const uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    uint8_t out = ch;
    if (attr == 0) {
      out = 0;
    } else if (bg != 0 && (ch == 0 || ch == ' ')) {
      out = kFullBlock;  // coloured bars survive in the text
    } else if (fg == bg && ch >= 0xDB && ch <= 0xDF) {
      out = kFullBlock;
    }
    line.push_back(static_cast<char>(out));
  }
  return line;
}

std::string TrimmedLine(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
  // Runs after the trimming, so only zeros inside the line turn into spaces and the columns stay
  // aligned.
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line;
}

void WriteScreenLines(const uint8_t* bytes, uint32_t count) {
  for (uint32_t at = 0; at < count; at += 160) {
    // The last piece may be short: 400 bytes give rows of 160, 160 and 80.
    const uint32_t piece = count - at < 160 ? count - at : 160;
    WriteLine(ScreenRowText(bytes + at, piece));
  }
}

void WritePlainLines(const uint8_t* bytes, uint32_t count) {
  for (uint32_t at = 0; at < count; at += 80) {
    const uint32_t piece = count - at < 80 ? count - at : 80;
    WriteLine(std::string(reinterpret_cast<const char*>(bytes + at), piece));
  }
}

void ExportTextFrom(const MenuRecord& root) {
  const MenuRecord main = CheckedMenuRecord(root);
  const vpc::DosResult created = vpc::DosCreate(std::string(IssueStem) + ".TXT");
  if (!created.ok()) WriteFailed();
  Export().file = created.value;
  Export().path.clear();
  ExportMenuScreens(main);
  ExportContents(main);
  // The file reaches its name complete at the close, or not at all.
  const vpc::DosResult closed = vpc::DosClose(Export().file);
  // The handle is cleared before the result is tested, so the exit routines do not find a closed
  // file's handle in the state.
  Export().file = -1;
  if (!closed.ok()) WriteFailed();
}

void ExportText() {
  // The main menu is compiled in unscrambled, so it is decoded without a read of the archive.
  const auto main = DecodeMenuRecord(MainMenu);
  if (!main) ArchiveReadFailed();
  ExportTextFrom(*main);
}

}  // namespace mag
