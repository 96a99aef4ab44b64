/*
 * Loads DOS programs, runs them on the emulated processor and answers their INT 20h and INT 21h
 * calls. DosExec lays out the environment, the PSP and the image in memory and calls CpuRun;
 * meanwhile Int21 turns the program's registers into file, console and memory calls and puts the
 * results back. The machine's DosProcessState, shared by both, records the handles and memory
 * blocks the program holds, so that DosExec can release what is left at the end. A termination
 * call stores the exit code there and asks the processor to stop. With a dos_runner in the
 * profile, DosExec starts a host program instead.
 */
#include "vpc/dos_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "vpc/clock.h"
#include "vpc/cpu.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/machine_state.h"
#include "vpc/memory.h"
#include "vpc/printer.h"

extern char** environ;

namespace vpc {
namespace {

DosProcessState& Process() { return CurrentMachine().dos_process; }

constexpr int kDosNotEnoughMemory = 8;
constexpr int kDosBadMemoryBlock = 9;
constexpr int kDosBadFormat = 11;
constexpr int kDosInvalidFunction = 1;
constexpr uint16_t kStdinHandles = 5;  // 0-4: CON, CON, CON, AUX, PRN

std::string HexByte(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

std::string AsciiZ(uint16_t seg, uint16_t off, size_t max = 128) {
  std::string s;
  for (size_t i = 0; i < max; ++i) {
    // The offset wraps at 64 KB within the segment, as 8086 addressing does. A string without a
    // zero byte is cut at max characters.
    const uint8_t c = PeekB(seg, static_cast<uint16_t>(off + i));
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

// The program asked for something this DOS does not do: it ends, with a
// line on the console saying why.
void Unsupported(const std::string& what) {
  DosConsoleWrite("\r\n" + what + "; the program was ended.\r\n");
  // The caller of the program can tell this from a normal end: DosChildReturnCode gives 01FFh.
  Process().termination = 1;
  Process().return_code = 0xFF;
  CpuRequestStop();
}

void Terminate(uint8_t code) {
  Process().return_code = code;
  Process().termination = 0;
  CpuRequestStop();
}

void SetError(Regs& r, int error) {
  // The DOS convention for a failed call: carry set and the error code in AX. SetResult clears
  // carry on success, and AX then takes the low 16 bits of the value.
  r.ax = static_cast<uint16_t>(error);
  r.cf = true;
}

void SetResult(Regs& r, const DosResult& res) {
  if (res.ok()) {
    r.ax = static_cast<uint16_t>(res.value);
    r.cf = false;
  } else {
    SetError(r, res.error);
  }
}

void Echo(uint8_t c) { DosConsoleWrite(std::string(1, static_cast<char>(c))); }

// A line typed at the console, edited with Backspace, ended with Enter.
std::string ReadConsoleLine(size_t max) {
  std::string line;
  for (;;) {
    const uint8_t c = ReadKey();
    if (c == 0) {
      ReadKey();  // an extended key: its scan code is dropped
      continue;
    }
    if (c == '\r') break;
    if (c == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        // Backspace only moves the cursor, so the character is overwritten with a space and the
        // cursor moved back again.
        DosConsoleWrite("\x08 \x08");
      }
      continue;
    }
    // max includes the ending carriage return: with 5, four characters fit. Further keys are
    // dropped without an echo, but Backspace and Enter still work.
    if (line.size() + 1 >= max) continue;
    line += static_cast<char>(c);
    Echo(c);
  }
  // Only the carriage return is written; a caller that wants a new line adds the line feed, as
  // ReadHandle does.
  DosConsoleWrite("\r");
  return line;
}

DosResult WriteHandle(uint16_t handle, uint32_t linear, uint16_t count) {
  if (handle == 1 || handle == 2) {
    DosConsoleWrite(std::string_view(reinterpret_cast<const char*>(MemAt(linear)), count));
    return {count, 0};
  }
  if (handle == 3) return {count, 0};  // AUX: nothing is connected
  if (handle == 4) return PrinterWrite(MemAt(linear), count);
  if (handle == 0) return {0, kDosAccessDenied};
  return DosWrite(handle, linear, count);
}

DosResult ReadHandle(uint16_t handle, uint32_t linear, uint16_t count) {
  if (handle == 0) {
    // The limit leaves room for both end bytes: a count of 10 allows 8 typed characters plus CR
    // and LF. With a count of 0 or 1 no character is accepted, and the copy below is cut to the
    // count.
    const std::string line = ReadConsoleLine(std::max<size_t>(count, 2) - 1) + "\r\n";
    DosConsoleWrite("\n");
    const size_t n = std::min<size_t>(line.size(), count);
    std::memcpy(MemAt(linear), line.data(), n);
    return {static_cast<int32_t>(n), 0};
  }
  // Handles 1 to 4 have nothing to read, so they answer as at end of file.
  if (handle < kStdinHandles) return {0, 0};
  return DosRead(handle, linear, count);
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void Int21(Regs& r) {
  // The registers are changed in place and go back to the program. Calls that can fail report
  // through carry by SetResult or SetError; the character functions leave carry as it was.
  DosProcessState& p = Process();
  switch (r.ah()) {
    case 0x00: Terminate(0); break;
    case 0x01: {
      const uint8_t c = ReadKey();
      // An extended key gives 0 first and is not echoed; the program calls again for its scan
      // code.
      if (c) Echo(c);
      r.set_al(c);
      break;
    }
    case 0x02: Echo(r.dl()); break;
    case 0x06:
      if (r.dl() == 0xFF) {
        // KeyPressed is asked first, so this call does not wait for a key: with none there, the
        // zero flag is set and AL is 0.
        r.zf = !KeyPressed();
        r.set_al(r.zf ? 0 : ReadKey());
      } else {
        Echo(r.dl());
      }
      break;
    case 0x07:
    case 0x08: r.set_al(ReadKey()); break;
    case 0x09: {
      std::string s;
      // The bound ends the scan after almost a whole segment if there is no '$', and the offset
      // wraps within the segment.
      for (uint16_t i = 0; i < 0xFFFF; ++i) {
        const uint8_t c = PeekB(r.ds, static_cast<uint16_t>(r.dx + i));
        if (c == '$') break;
        s += static_cast<char>(c);
      }
      DosConsoleWrite(s);
      break;
    }
    case 0x0A: {
      const uint8_t max = PeekB(r.ds, r.dx);
      // The buffer holds its size, then the length, then the text. With a size of 5 and "ABCD"
      // typed, byte 1 becomes 4, the text fills bytes 2 to 5 and the carriage return goes to byte
      // 6, not counted in the length. A size of 0 has no room even for that, so nothing is read.
      if (max == 0) break;
      const std::string line = ReadConsoleLine(max);
      PokeB(r.ds, static_cast<uint16_t>(r.dx + 1), static_cast<uint8_t>(line.size()));
      for (size_t i = 0; i < line.size(); ++i) PokeB(r.ds, static_cast<uint16_t>(r.dx + 2 + i), static_cast<uint8_t>(line[i]));
      PokeB(r.ds, static_cast<uint16_t>(r.dx + 2 + line.size()), '\r');
      break;
    }
    case 0x0B: r.set_al(KeyPressed() ? 0xFF : 0x00); break;
    case 0x0C: {
      while (KeyPressed()) ReadKey();
      const uint8_t fn = r.al();
      // Only the input functions may follow the flush. Int21 is entered again with AH set to the
      // chosen one, so it finds its other registers as the program gave them; AH is put back
      // afterwards. Other values of AL only flush.
      if (fn == 0x01 || fn == 0x06 || fn == 0x07 || fn == 0x08 || fn == 0x0A) {
        r.set_ah(fn);
        Int21(r);
        r.set_ah(0x0C);
      }
      break;
    }
    case 0x0E: r.set_al(3); break;  // drives A: to C:
    case 0x19: r.set_al(2); break;  // C:
    case 0x1A:
      p.dta_seg = r.ds;
      p.dta_off = r.dx;
      break;
    case 0x25: SetIntVec(r.al(), {r.ds, r.dx}); break;
    case 0x2A: {
      const std::tm tm = LocalNow();
      r.cx = static_cast<uint16_t>(tm.tm_year + 1900);
      // Month in the high byte, day in the low one: 4 July is 0704h. tm_mon counts from 0, hence
      // the 1.
      r.dx = static_cast<uint16_t>(((tm.tm_mon + 1) << 8) | tm.tm_mday);
      r.set_al(static_cast<uint8_t>(tm.tm_wday));
      break;
    }
    case 0x2C: {
      const std::tm tm = LocalNow();
      r.cx = static_cast<uint16_t>((tm.tm_hour << 8) | tm.tm_min);
      r.dx = static_cast<uint16_t>((tm.tm_sec << 8) | ((Now() / 10000000) % 100));
      break;
    }
    case 0x2F:
      r.es = p.dta_seg;
      r.bx = p.dta_off;
      break;
    case 0x30:
      r.ax = 0x0005;  // DOS 5.0
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x33:
      if (r.al() == 0) r.dx &= 0xFF00;  // Ctrl+Break checking off
      break;
    case 0x35: {
      const FarPtr v = GetIntVec(r.al());
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x3C: {
      const DosResult res = DosCreate(AsciiZ(r.ds, r.dx));
      // The handle is also noted in the process state, so that DosExec closes it if the program
      // does not.
      if (res.ok()) p.files.insert(res.value);
      SetResult(r, res);
      break;
    }
    case 0x3D: {
      // Only the low three bits give the access, and the values 0 to 2 match OpenMode. The sharing
      // bits above them are ignored: 42h opens for reading and writing.
      const uint8_t access = r.al() & 7;
      if (access > 2) {
        SetError(r, kDosInvalidFunction);
        break;
      }
      const DosResult res = DosOpen(AsciiZ(r.ds, r.dx), static_cast<OpenMode>(access));
      if (res.ok()) p.files.insert(res.value);
      SetResult(r, res);
      break;
    }
    case 0x3E:
      // Closing a standard handle reports success but changes nothing, so the console keeps
      // working afterwards.
      if (r.bx < kStdinHandles) {
        r.cf = false;
        break;
      }
      // Taken off the list whatever DosClose returns, because DosClose gives up the number even
      // when the write fails.
      p.files.erase(r.bx);
      SetResult(r, DosClose(r.bx));
      break;
    case 0x3F: SetResult(r, ReadHandle(r.bx, Linear(r.ds, r.dx), r.cx)); break;
    case 0x40: SetResult(r, WriteHandle(r.bx, Linear(r.ds, r.dx), r.cx)); break;
    case 0x41: SetResult(r, DosDelete(AsciiZ(r.ds, r.dx))); break;
    case 0x42: {
      if (r.al() > 2) {
        SetError(r, kDosInvalidFunction);
        break;
      }
      // CX:DX is one signed number: FFFFh:FFECh moves back 20 bytes.
      const auto offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx);
      const DosResult res = DosSeek(r.bx, offset, static_cast<SeekFrom>(r.al()));
      if (res.ok()) {
        r.dx = static_cast<uint16_t>(static_cast<uint32_t>(res.value) >> 16);
        r.ax = static_cast<uint16_t>(res.value & 0xFFFF);
        r.cf = false;
      } else {
        SetError(r, res.error);
      }
      break;
    }
    case 0x43: {
      const std::string name = AsciiZ(r.ds, r.dx);
      if (r.al() == 0) {
        const DosResult res = DosGetAttributes(name);
        if (res.ok()) r.cx = static_cast<uint16_t>(res.value);
        SetResult(r, res);
        // SetResult has put the attributes in AX as well; CX carries the answer, and AX is cleared
        // on success.
        if (res.ok()) r.ax = 0;
      } else if (r.al() == 1) {
        SetResult(r, DosSetAttributes(name, r.cx));
      } else {
        SetError(r, kDosInvalidFunction);
      }
      break;
    }
    case 0x44:
      if (r.al() == 0x00) {
        const DosResult res = DosIoctlGetInfo(r.bx);
        if (res.ok()) r.dx = static_cast<uint16_t>(res.value);
        SetResult(r, res);
      } else if (r.al() == 0x01) {
        SetResult(r, DosIoctlSetInfo(r.bx, r.dx));
      } else {
        Unsupported("Unsupported DOS function 44h, subfunction " + HexByte(r.al()));
      }
      break;
    case 0x48: {
      const uint16_t seg = DosAlloc(r.bx);
      if (seg == 0) {
        // BX tells the program how much it could have had, so that it can ask again with a size
        // that fits.
        r.bx = DosLargestFree();
        SetError(r, kDosNotEnoughMemory);
      } else {
        p.blocks.insert(seg);
        r.ax = seg;
        r.cf = false;
      }
      break;
    }
    case 0x49:
      // The program can free only blocks recorded as its own; for other segments the test stops
      // before DosFree is called.
      if (!p.blocks.count(r.es) || !DosFree(r.es)) {
        SetError(r, kDosBadMemoryBlock);
      } else {
        p.blocks.erase(r.es);
        r.cf = false;
      }
      break;
    case 0x4A: {
      uint16_t largest = 0;
      if (!p.blocks.count(r.es)) {
        SetError(r, kDosBadMemoryBlock);
      } else if (!DosResize(r.es, r.bx, &largest)) {
        r.bx = largest;
        SetError(r, kDosNotEnoughMemory);
      } else {
        r.cf = false;
      }
      break;
    }
    case 0x4C: Terminate(r.al()); break;
    case 0x4D:
      r.ax = DosChildReturnCode();
      break;
    case 0x50: p.psp = r.bx; break;
    case 0x51:
    case 0x62: r.bx = p.psp; break;
    default: Unsupported("Unsupported DOS function " + HexByte(r.ah()));
  }
}

void Int20(Regs&) { Terminate(0); }

// The environment block: the machine's variables, an empty string, a word
// of 1 and the program's full name.
std::vector<uint8_t> EnvironmentBlock(const std::string& program) {
  std::vector<uint8_t> env;
  for (const auto& [name, value] : CurrentProfile().environment) {
    const std::string s = name + "=" + value;
    env.insert(env.end(), s.begin(), s.end());
    env.push_back(0);
  }
  // Without variables an empty string still has to come first, so that the list ends in two zero
  // bytes as it does after a last variable.
  if (env.empty()) env.push_back(0);
  env.push_back(0);
  env.push_back(1);
  env.push_back(0);
  env.insert(env.end(), program.begin(), program.end());
  env.push_back(0);
  return env;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void BuildPsp(uint16_t psp, uint16_t paragraphs, uint16_t env, std::string_view tail) {
  std::memset(MemAt(psp, 0), 0, 256);
  PokeW(psp, 0x00, 0x20CD);  // INT 20h
  // The first segment past the program's block, from which programs work out how much memory they
  // have.
  PokeW(psp, 0x02, static_cast<uint16_t>(psp + paragraphs));
  for (uint8_t v = 0x22; v <= 0x24; ++v) {
    const FarPtr p = GetIntVec(v);
    // Offset before segment, four bytes each: vector 22h is saved at 0Ah, 23h at 0Eh and 24h at
    // 12h.
    PokeW(psp, static_cast<uint16_t>(0x0A + (v - 0x22) * 4), p.off);
    PokeW(psp, static_cast<uint16_t>(0x0C + (v - 0x22) * 4), p.seg);
  }
  const uint8_t jft[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(MemAt(psp, 0x18), jft, sizeof jft);
  PokeW(psp, 0x2C, env);
  // The size of the handle table and a far pointer to it, at 18h in this same segment.
  PokeW(psp, 0x32, 20);
  PokeW(psp, 0x34, 0x18);
  PokeW(psp, 0x36, psp);
  PokeB(psp, 0x50, 0xCD);  // INT 21h; RETF
  PokeB(psp, 0x51, 0x21);
  PokeB(psp, 0x52, 0xCB);
  std::memset(MemAt(psp, 0x5D), ' ', 11);
  std::memset(MemAt(psp, 0x6D), ' ', 11);
  // The tail's area ends with the PSP at FFh: 126 characters from 81h on leave exactly that last
  // byte for the carriage return. The length byte does not count it.
  const size_t n = std::min<size_t>(tail.size(), 126);
  PokeB(psp, 0x80, static_cast<uint8_t>(n));
  std::memcpy(MemAt(psp, 0x81), tail.data(), n);
  PokeB(psp, static_cast<uint16_t>(0x81 + n), 0x0D);
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
  // A read past the end gives 0, so a short file cannot lead outside the vector.
  return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// The file's bytes, read through the DOS file layer a piece at a time into
// the scratch area.
bool ReadWhole(int handle, uint32_t scratch, std::vector<uint8_t>* out) {
  for (;;) {
    // Each piece is up to 32 KB, so the caller must provide that much room at scratch. A count of
    // 0 marks the end of the file.
    const DosResult r = DosRead(handle, scratch, 0x8000);
    if (!r.ok()) return false;
    if (r.value == 0) return true;
    out->insert(out->end(), MemAt(scratch), MemAt(scratch) + r.value);
    // A file above 640 KB could not fit in conventional memory, so reading stops there and counts
    // as a failure.
    if (out->size() > 0xA0000) return false;
  }
}

DosResult RunOnHost(std::string_view name) {
  const std::string path = DosHostPath(name);
  if (path.empty()) return {0, kDosFileNotFound};
  std::vector<std::string> args = CurrentProfile().dos_runner;
  args.push_back(path);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
#ifdef ZTG_NO_HOST_PROCESSES
  // This build cannot start host programs (the web page): as a runner
  // that is not there.
  return {0, kDosFileNotFound};
#else
  pid_t pid = 0;
  // posix_spawnp returns the error itself, and it looks for the runner on the PATH when its name
  // has no slash.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {0, kDosFileNotFound};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait while the child still runs, so only other errors give up.
    if (errno != EINTR) return {0, kDosFileNotFound};
  }
  // A child ended by a signal has no exit code: it is reported as FFh with termination type 1.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0xFF;
  Process().return_code = static_cast<uint8_t>(code);
  Process().termination = WIFEXITED(status) ? 0 : 1;
  return {code, 0};
#endif
}

void FreeAll(std::set<uint16_t>& blocks) {
  for (uint16_t seg : blocks) DosFree(seg);
  blocks.clear();
}

}  // namespace

DosResult DosExec(std::string_view name, std::string_view tail) {
  if (!CurrentProfile().dos_runner.empty()) return RunOnHost(name);
  DosProcessState& p = Process();
  if (p.psp != 0) return {0, kDosNotEnoughMemory};  // one program at a time
  const DosResult opened = DosOpen(name, OpenMode::kRead);
  if (!opened.ok()) return opened;
  const int handle = opened.value;

  const std::string full = "C:\\" + Upper(name);
  const std::vector<uint8_t> env = EnvironmentBlock(full);
  // Rounded up to whole paragraphs: 33 bytes take 3.
  const auto env_paras = static_cast<uint16_t>((env.size() + 15) / 16);
  const uint16_t env_seg = DosAlloc(env_paras);
  // The environment is allocated first, so that the program can then have the largest block left.
  // Less than 1000h paragraphs, 64 KB, is refused.
  const uint16_t paragraphs = DosLargestFree();
  const uint16_t psp = paragraphs >= 0x1000 ? DosAlloc(paragraphs) : 0;
  std::set<uint16_t> blocks;
  if (env_seg) blocks.insert(env_seg);
  if (psp) blocks.insert(psp);
  std::vector<uint8_t> file;
  if (!env_seg || !psp) {
    DosClose(handle);
    FreeAll(blocks);
    return {0, kDosNotEnoughMemory};
  }
  // The last 800h paragraphs of the program's own block are 32 KB, exactly one piece. The file is
  // gathered in a host vector, so the image may later cover this area without harm.
  const bool read = ReadWhole(handle, Linear(static_cast<uint16_t>(psp + paragraphs - 0x800), 0), &file);
  DosClose(handle);
  if (!read) {
    FreeAll(blocks);
    return {0, kDosBadFormat};
  }
  std::memcpy(MemAt(env_seg, 0), env.data(), env.size());
  const uint32_t block_bytes = static_cast<uint32_t>(paragraphs) * 16;

  CpuStart start;
  // Both orders of the signature are accepted, and 28 bytes are the whole fixed header. Anything
  // else is loaded as a COM image.
  const bool mz = file.size() >= 28 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
  if (mz) {
    const uint16_t last = Word(file, 2), pages = Word(file, 4), relocs = Word(file, 6);
    const uint32_t header = Word(file, 8) * 16u;
    const uint16_t min_alloc = Word(file, 0x0A);
    // The header counts 512-byte pages and the bytes used in the last one, where 0 means a full
    // page: 3 pages with 100 in the last give 1536 - 412 = 1124. The next line cuts this to the
    // bytes really there.
    uint32_t end = pages * 512u - (last ? 512u - last : 0u);
    end = std::min<uint32_t>(end, static_cast<uint32_t>(file.size()));
    // The header must end before the image does, and the whole relocation table must lie inside
    // the file.
    if (header > end || Word(file, 0x18) + relocs * 4u > file.size()) {
      FreeAll(blocks);
      return {0, kDosBadFormat};
    }
    const uint32_t image = end - header;
    const auto load = static_cast<uint16_t>(psp + 0x10);
    // The 100h bytes of the PSP, the image and the extra memory the header demands must fit in the
    // block together.
    if (0x100 + image + min_alloc * 16u > block_bytes) {
      FreeAll(blocks);
      return {0, kDosNotEnoughMemory};
    }
    std::memcpy(MemAt(load, 0), file.data() + header, image);
    for (uint16_t i = 0; i < relocs; ++i) {
      // Each entry is an offset and a segment relative to the image. The word found there is a
      // segment counted from the image's start, so the load segment is added: 0020h loaded at
      // 1010h becomes 1030h.
      const size_t at = Word(file, 0x18) + i * 4u;
      const uint32_t where = Linear(static_cast<uint16_t>(load + Word(file, at + 2)), Word(file, at));
      const uint16_t v = static_cast<uint16_t>(MemAt(where)[0] | (MemAt(where)[1] << 8));
      const auto fixed = static_cast<uint16_t>(v + load);
      MemAt(where)[0] = fixed & 0xFF;
      MemAt(where)[1] = fixed >> 8;
    }
    // The header's code and stack segments are relative to the image too; the two offsets are used
    // unchanged.
    start.code = {static_cast<uint16_t>(load + Word(file, 0x16)), Word(file, 0x14)};
    start.stack = {static_cast<uint16_t>(load + Word(file, 0x0E)), Word(file, 0x10)};
  } else {
    // The PSP, the file and one stack word must share a segment: 100h + FEFEh reaches FFFEh, where
    // that word lies.
    if (file.size() > 0xFF00 - 2 || file.size() + 0x100 + 0x100 > block_bytes) {
      FreeAll(blocks);
      return {0, kDosNotEnoughMemory};
    }
    std::memcpy(MemAt(psp, 0x100), file.data(), file.size());
    const auto sp = static_cast<uint16_t>(std::min<uint32_t>(block_bytes, 0x10000) - 2);
    PokeW(psp, sp, 0);  // a RET at the top returns to the INT 20h at PSP:0
    start.code = {psp, 0x100};
    start.stack = {psp, sp};
    start.si = 0x100;
    start.di = sp;
  }
  start.ds = start.es = psp;
  start.cx = 0x00FF;
  start.dx = psp;
  BuildPsp(psp, paragraphs, env_seg, tail);

  // The vector table as the program found it: a vector it leaves pointing
  // into its own memory is put back when that memory is freed.
  std::vector<FarPtr> vectors(256);
  for (int v = 0; v < 256; ++v) vectors[v] = GetIntVec(static_cast<uint8_t>(v));

  // Set only now, when nothing can fail before the run, so an unsuccessful load leaves psp at 0
  // and the next DosExec is not refused. The environment and program blocks are recorded as the
  // program's own, which lets it resize or free them. The transfer area starts at PSP:80h, over
  // the command tail.
  p.psp = psp;
  p.blocks = std::move(blocks);
  p.files.clear();
  p.dta_seg = psp;
  p.dta_off = 0x80;
  p.return_code = 0;
  p.termination = 0;
  CpuStop how = CpuStop::kStopped;
  try {
    how = CpuRun(start);
  } catch (...) {
    // An exception leaves through here; without this reset, later calls would find a program still
    // running.
    p.psp = 0;
    throw;
  }
  // A stop the program did not ask for: the reason goes to the console, and the caller sees exit
  // code FFh with termination type 1.
  if (how != CpuStop::kStopped) {
    DosConsoleWrite("\r\n" + CpuStopReason() + "\r\n");
    p.return_code = 0xFF;
    p.termination = 1;
  }
  for (int h : p.files) DosClose(h);
  p.files.clear();
  std::vector<std::pair<uint32_t, uint32_t>> owned;
  for (uint16_t seg : p.blocks) {
    const uint32_t from = Linear(seg, 0);
    uint16_t size = 0;
    // The size comes from the allocator's table, since the program may have resized the block. It
    // must be read before FreeAll gives the blocks back.
    auto it = CurrentMachine().memory.blocks.find(seg);
    if (it != CurrentMachine().memory.blocks.end()) size = static_cast<uint16_t>(it->second);
    owned.emplace_back(from, from + size * 16u);
  }
  for (int v = 0; v < 256; ++v) {
    // Compared as linear addresses, because different segment and offset pairs can name the same
    // byte.
    const uint32_t at = Linear(GetIntVec(static_cast<uint8_t>(v)));
    for (const auto& [from, to] : owned) {
      if (at >= from && at < to) SetIntVec(static_cast<uint8_t>(v), vectors[v]);
    }
  }
  FreeAll(p.blocks);
  p.psp = 0;
  return {p.return_code, 0};
}

uint16_t DosChildReturnCode() {
  // The termination type is in the high byte and the exit code in the low one: ending through 4Ch
  // with 3 gives 0003h.
  return static_cast<uint16_t>((Process().termination << 8) | Process().return_code);
}

void PowerOnDosProcess() {
  // Both vectors must be in place before DosExec runs a program; they are its way to DOS and to a
  // normal end.
  SetIntVec(0x20, PlaceCode(Int20));
  SetIntVec(0x21, PlaceCode(Int21));
}

}  // namespace vpc
