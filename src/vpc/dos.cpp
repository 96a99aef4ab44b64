/*
 * Carries out DOS file calls on host files of the profile's current directory, and handles console
 * text, arguments, the environment and program end. A name passes the checks of PlainDosName and
 * the lookup of HostPath, which ignores case, before OpenHost puts an open file into the machine's
 * handle table; reads, writes, seeks and closes then find it there by number. The printer and the
 * program's own file branch off inside OpenHost. A written file reaches its name when its handle
 * is closed, by DosClose or DosTerminate, and DosFilesChanged follows there as it does after a
 * delete, rename or attribute change.
 */
#include "vpc/dos.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "io/safe_write.h"
#include "vpc/cp437.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/overlay_store.h"
#include "vpc/printer.h"
#include "vpc/program_file.h"
#include "vpc/vga.h"

namespace vpc {
namespace {

DosState& Dos() { return CurrentMachine().dos; }

namespace fs = std::filesystem;

// INT 21h reads and writes answer handles 0 to 4 themselves, so the table starts at 5. kMaxHandles
// is an exclusive bound: handles 5 to 19 give 15 open files at once.
constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 20;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast matters for bytes from 80h up: toupper is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool ValidNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalnum(u) || u >= 0x80) return true;
  // The dot is not in the list, so a second one is refused: "A.B.C" splits into "A" and "B.C", and
  // the extension fails here. Colon, slash and backslash are missing too, which keeps out drives
  // and directories.
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// A plain 8.3 name of the current directory, upper-cased; empty when the
// name has a drive, a directory, or characters DOS does not allow.
std::string PlainDosName(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // The empty base also refuses "." and "..". A name without a dot passes with an empty extension,
  // but "README." is refused by the next test.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return {};
  if (dot != std::string_view::npos && ext.empty()) return {};
  for (char c : base) if (!ValidNameChar(c)) return {};
  for (char c : ext) if (!ValidNameChar(c)) return {};
  return Upper(name);
}

bool IsProgramFile(std::string_view name) { return Upper(name) == Upper(CurrentProfile().program_name); }

// The host file for a DOS name: an existing file whose name matches
// without regard to case, else the upper-case name.
fs::path HostPath(const std::string& dos_name) {
  const fs::path dir = CurrentProfile().current_dir;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty loop instead of an exception, and
  // the upper-case name is returned. If two host names differ only in case, the first one met is
  // taken, in no fixed order.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (Upper(entry.path().filename().string()) == dos_name) return entry.path();
  }
  return dir / dos_name;
}

DosResult Error(int code) { return {0, code}; }

// Where a name of the current directory leads: itself, or a link's target
// when that is in the same directory; empty for a link that leads out or
// nowhere.
std::string InsideTarget(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path.string();
  const fs::path target = fs::canonical(path, ec);
  if (ec) return {};
  // Both sides are made canonical, so a current directory that is itself reached through a link
  // still compares equal. The parent must match exactly: a target in a subdirectory is refused as
  // well.
  const fs::path dir = fs::canonical(CurrentProfile().current_dir, ec);
  if (ec || target.parent_path() != dir) return {};
  return target.string();
}

int FreeHandle() {
  for (int h = kFirstHandle; h < kMaxHandles; ++h) {
    if (!Dos().files.count(h)) return h;
  }
  return -1;
}

DosResult OpenHost(std::string_view name, bool create, OpenMode mode) {
  // Tested before the directory is looked at, so a host file with a printer's name cannot be
  // opened. The entry has no host file behind it, and closing it commits nothing.
  if (IsPrinterName(name)) {
    const int h = FreeHandle();
    if (h < 0) return Error(kDosTooManyFiles);
    DosOpenFile device;
    device.printer = true;
    device.writable = mode != OpenMode::kRead;
    device.device_info = 0x80C0;
    Dos().files[h] = std::move(device);
    return {h, 0};
  }
  if (IsProgramFile(name) && !create) {
    if (!ProgramFileOpen()) return Error(kDosFileNotFound);
    const int h = FreeHandle();
    if (h < 0) return Error(kDosTooManyFiles);
    // The entry carries an unopened DosHostFile: the data comes from the ProgramFile calls, and
    // only the position and the access rights are kept here.
    Dos().files[h] = DosOpenFile{DosHostFile(), true, mode != OpenMode::kRead, mode != OpenMode::kWrite, 0};
    return {h, 0};
  }
  const std::string dos = PlainDosName(name);
  if (dos.empty()) return Error(kDosPathNotFound);
  const fs::path path = HostPath(dos);
  const bool writes = create || mode != OpenMode::kRead;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link that leads nowhere counts as existing and
  // is left for the open below to refuse.
  const bool exists = fs::exists(fs::symlink_status(path, ec));
  if (!create && !exists) return Error(kDosFileNotFound);
  // The write permission has to be tested by hand: the safe writer replaces the file by name,
  // which the host allows whatever the old file's own permissions are.
  if (writes && exists && !fs::is_symlink(path, ec)) {
    const auto perms = fs::status(path, ec).permissions();
    if ((perms & fs::perms::owner_write) == fs::perms::none) return Error(kDosAccessDenied);
  }
  // The handle is found before the file is opened, so a full table leaves the host untouched. The
  // number is taken only when the entry is stored, so a failed open uses up none.
  const int h = FreeHandle();
  if (h < 0) return Error(kDosTooManyFiles);
  DosOpenFile f{DosHostFile(), false, mode != OpenMode::kRead, mode != OpenMode::kWrite, 0};
  // Written files are never links; a link is read only when it leads to a
  // file of the current directory.
  const int error = writes ? f.file.OpenWrite(path.string(), !create) : f.file.OpenRead(InsideTarget(path));
  if (error) return Error(error);
  Dos().files[h] = std::move(f);
  return {h, 0};
}

}  // namespace

DosResult DosOpen(std::string_view name, OpenMode mode) {
  return OpenHost(name, false, mode);
}

DosResult DosCreate(std::string_view name) {
  // The program's own file may be opened and written in place, but not emptied by creating it
  // anew.
  if (IsProgramFile(name)) return Error(kDosAccessDenied);
  return OpenHost(name, true, OpenMode::kReadWrite);
}

DosResult DosCreateNew(std::string_view name) {
  if (IsProgramFile(name)) return Error(kDosAccessDenied);
  const std::string dos = PlainDosName(name);
  if (dos.empty()) return Error(kDosPathNotFound);
  std::error_code ec;
  // The lookup ignores case, so a host file readme.txt makes the creation of README.TXT fail.
  if (fs::exists(fs::symlink_status(HostPath(dos), ec))) return Error(kDosFileExists);
  return OpenHost(name, true, OpenMode::kReadWrite);
}

DosResult DosClose(int handle) {
  auto it = Dos().files.find(handle);
  if (it == Dos().files.end()) return Error(kDosBadHandle);
  // Asked before Close, which clears the flag. The entry is erased even when the commit fails, so
  // the caller gets the write fault once and the handle is gone.
  const bool wrote = it->second.file.writes();
  const bool written = it->second.file.Close();
  Dos().files.erase(it);
  if (!written) return Error(kDosWriteFault);
  if (wrote) DosFilesChanged();
  return {};
}

DosResult DosRead(int handle, uint32_t linear, uint16_t count) {
  auto it = Dos().files.find(handle);
  if (it == Dos().files.end()) return Error(kDosBadHandle);
  DosOpenFile& f = it->second;
  if (!f.readable) return Error(kDosAccessDenied);
  uint8_t* dst = MemAt(linear);
  size_t got = 0;
  // Fewer bytes than asked for is not an error: the count comes back short near the end of the
  // file and 0 at the end, and the position moves only by what was read.
  if (f.program) {
    got = ProgramFileRead(f.pos, dst, count);
  } else {
    got = f.file.Read(f.pos, dst, count);
  }
  f.pos += static_cast<uint32_t>(got);
  return {static_cast<int32_t>(got), 0};
}

DosResult DosWrite(int handle, uint32_t linear, uint16_t count) {
  return DosWriteBytes(handle, MemAt(linear), count);
}

DosResult DosWriteBytes(int handle, const uint8_t* data, uint16_t count) {
  auto it = Dos().files.find(handle);
  if (it == Dos().files.end()) return Error(kDosBadHandle);
  DosOpenFile& f = it->second;
  if (!f.writable) return Error(kDosAccessDenied);
  // The printer has no position, so it returns before the bookkeeping below. For files the write
  // is all or nothing: the position moves by count, or stays put when an error is returned.
  if (f.printer) return PrinterWrite(data, count);
  size_t put = 0;
  if (f.program) {
    if (!ProgramFileWrite(f.pos, data, count)) return Error(kDosAccessDenied);
    put = count;
  } else {
    if (!f.file.Write(f.pos, data, count)) return Error(kDosWriteFault);
    put = count;
  }
  f.pos += static_cast<uint32_t>(put);
  return {static_cast<int32_t>(put), 0};
}

DosResult DosSeek(int handle, int32_t offset, SeekFrom from) {
  auto it = Dos().files.find(handle);
  if (it == Dos().files.end()) return Error(kDosBadHandle);
  DosOpenFile& f = it->second;
  if (f.printer) return {0, 0};
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) base = f.pos;
  if (from == SeekFrom::kEnd) {
    if (f.program) {
      base = ProgramFileSize();
    } else {
      base = static_cast<int64_t>(f.file.Size());
    }
  }
  // Worked out in 64 bits so that a large position plus an offset cannot wrap before the sign is
  // tested. In a file of 100 bytes, -20 from the end gives 80; -120 gives -20, an error that
  // leaves the old position.
  const int64_t pos = base + offset;
  if (pos < 0) return Error(0x19);  // seek error
  f.pos = static_cast<uint32_t>(pos);
  // A position of 80000000h or more comes back as a negative value, so callers must test the error
  // and not the sign. The INT 21h code casts it back to unsigned.
  return {static_cast<int32_t>(pos), 0};
}

DosResult DosDelete(std::string_view name) {
  if (IsProgramFile(name)) return Error(kDosAccessDenied);
  const std::string dos = PlainDosName(name);
  if (dos.empty()) return Error(kDosPathNotFound);
  std::error_code ec;
  const fs::path path = HostPath(dos);
  if (!fs::exists(fs::symlink_status(path, ec))) return Error(kDosFileNotFound);
  // A link is not DOS's to delete; nor, for DOS, is a read-only file.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return Error(kDosAccessDenied);
  // The host needs only write access to the directory to remove a file, so the file's own
  // read-only state has to be enforced here.
  if ((fs::status(path, ec).permissions() & fs::perms::owner_write) == fs::perms::none) return Error(kDosAccessDenied);
  if (!fs::remove(path, ec)) return Error(kDosAccessDenied);
  DosFilesChanged();
  return {};
}

DosResult DosRename(std::string_view from, std::string_view to) {
  if (IsProgramFile(from) || IsProgramFile(to)) return Error(kDosAccessDenied);
  const std::string old_name = PlainDosName(from), new_name = PlainDosName(to);
  if (old_name.empty() || new_name.empty()) return Error(kDosPathNotFound);
  std::error_code ec;
  const fs::path old_path = HostPath(old_name);
  // A link is not a regular file by symlink_status, so it is reported as not found instead of
  // being renamed.
  if (!fs::is_regular_file(fs::symlink_status(old_path, ec))) return Error(kDosFileNotFound);
  const fs::path new_path = HostPath(new_name);
  // RefusedTarget gives its reason as text, empty when the target may be replaced. It must come
  // first, because the host's rename would replace a link without complaint.
  if (!io::RefusedTarget(new_path.string()).empty()) return Error(kDosAccessDenied);
  fs::rename(old_path, new_path, ec);
  if (ec) return Error(kDosAccessDenied);
  // Syncing the directory makes the new name survive a crash. The rename has already happened, so
  // a failure here is not reported as an error.
  const int dir = ::open(CurrentProfile().current_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  DosFilesChanged();
  return {};
}

DosResult DosGetAttributes(std::string_view name) {
  const std::string dos = PlainDosName(name);
  if (dos.empty()) return Error(kDosPathNotFound);
  std::error_code ec;
  const fs::path path = HostPath(dos);
  if (!fs::exists(path, ec)) return Error(kDosFileNotFound);
  const auto perms = fs::status(path, ec).permissions();
  const bool read_only = (perms & fs::perms::owner_write) == fs::perms::none;
  // The host's write permission is the only attribute kept: the answer is read-only (01h) or
  // archive (20h), never both.
  return {read_only ? 0x01 : 0x20, 0};
}

DosResult DosSetAttributes(std::string_view name, uint16_t attributes) {
  const std::string dos = PlainDosName(name);
  if (dos.empty()) return Error(kDosPathNotFound);
  std::error_code ec;
  const fs::path path = HostPath(dos);
  if (!fs::exists(path, ec)) return Error(kDosFileNotFound);
  // Setting permissions would follow the link and change its target. For other files only bit 0
  // counts: 21h takes the owner's write permission away, 20h gives it back, and the remaining bits
  // are accepted without effect.
  if (fs::is_symlink(path, ec)) return Error(kDosAccessDenied);
  fs::permissions(path, fs::perms::owner_write,
                  (attributes & 1) ? fs::perm_options::remove : fs::perm_options::add, ec);
  if (ec) return Error(kDosAccessDenied);
  DosFilesChanged();
  return {};
}

// Each byte goes to the screen at once, while the host's copy collects in the machine's line
// buffer. The buffer outlives the call, so one line may be built from many writes.
void DosConsoleWrite(std::string_view text, uint8_t attribute) {
  for (char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    BiosTeletype(ch, attribute);
    switch (ch) {
      case '\n':
        if (HostLink* host = CurrentHostLink()) host->ConsoleLine(Cp437ToUtf8(Dos().line));
        Dos().line.clear();
        break;
      case '\r':
      case 0x07: break;
      case 0x08: if (!Dos().line.empty()) Dos().line.pop_back(); break;
      default: Dos().line += c;
    }
  }
}

std::string DosHostPath(std::string_view name) {
  const std::string dos = PlainDosName(name);
  return dos.empty() ? std::string() : HostPath(dos).string();
}

std::string ProgramPath() { return CurrentProfile().program_name; }
int ArgCount() { return static_cast<int>(CurrentProfile().args.size()); }
std::string Arg(int i) {
  const auto& args = CurrentProfile().args;
  // The argument list does not hold the program's name, so Arg(1) is args[0]. Arg(0) and numbers
  // past the end give an empty string.
  return i >= 1 && i <= static_cast<int>(args.size()) ? args[i - 1] : std::string();
}

std::string GetEnv(std::string_view name) {
  const auto& env = CurrentProfile().environment;
  // The name is upper-cased but the stored keys are not, so the profile must hold them in upper
  // case. A missing variable and an empty one look the same to the caller.
  auto it = env.find(Upper(name));
  return it == env.end() ? std::string() : it->second;
}

void DosTerminate(int code) {
  // DOS closes the program's files when it ends.
  bool wrote = false;
  for (auto& [h, f] : Dos().files) {
    wrote = wrote || f.file.writes();
    f.file.Close();
  }
  if (wrote) DosFilesChanged();
  // Cleared after the loop, since erasing entries inside it would upset the iteration.
  Dos().files.clear();
  // Text without a final line feed would otherwise never reach the host.
  if (!Dos().line.empty()) {
    if (HostLink* host = CurrentHostLink()) host->ConsoleLine(Cp437ToUtf8(Dos().line));
    Dos().line.clear();
  }
  throw ProgramExit{code};
}

int ProcessorClass() {
  const int cpu = CurrentProfile().cpu;
  // The tests run from the newest down: 486 gives 2, 286 gives 1, and 186 gives 0 like the 8086.
  return cpu >= 386 ? 2 : cpu >= 286 ? 1 : 0;
}

}  // namespace vpc
