#include "mag/gfx/gif.h"

#include <cstring>

#include "mag/shell/image.h"
#include "mag/shell/run.h"
#include "vpc/dos.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace mag {
namespace {

constexpr uint16_t kSequencer = 0x3C4;
constexpr uint16_t kMiscOutput = 0x3C2;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kVesaOk = 0x004F;

// --- reading -------------------------------------------------------------

// Moves the sub-blocks' payload from the read position to the end of the
// block into the packed area, dropping the length bytes; a sub-block cut
// by the block's end carries into the next block.
void CompactSubBlocks() {
  GifState& g = Gif();
  const uint8_t* end = g.raw + g.bytes_read;
  uint8_t* dest = g.packed;
  uint32_t owed = g.carry;
  g.carry = 0;
  do {
    const uint32_t there = static_cast<uint32_t>(end - g.read);
    uint32_t n = owed;
    if (there < owed) {
      n = there;
      g.carry = static_cast<uint16_t>(owed - there);
    }
    std::memcpy(dest, g.read, n);
    g.read += n;
    dest += n;
    owed = 0;
    if (g.read < end) owed = *g.read++;
  } while (owed != 0 || g.read < end);
  g.bytes_left = static_cast<uint16_t>(dest - g.packed);
  g.read = g.packed;
}

void RefillGifBlock() {
  GifState& g = Gif();
  const vpc::DosResult r = vpc::DosRead(g.file, g.raw_linear, kGifBlockSize);
  if (!r.ok()) g.error = true;
  g.bytes_read = r.ok() ? static_cast<uint16_t>(r.value) : 0;
  g.read = g.raw;
  if (g.bytes_read > 0) {
    CompactSubBlocks();
  } else {
    g.exhausted = true;
  }
}

// The next LZW byte. Past the end of the file it gives zeros and counts
// them, so that a code reaching into them is seen as a cut-off stream.
inline __attribute__((always_inline)) uint8_t ReadGifByte() {
  GifState& g = Gif();
  while (g.bytes_left == 0) {
    if (g.exhausted) {
      ++g.fake_bytes;
      return 0;
    }
    RefillGifBlock();
  }
  const uint8_t b = *g.read++;
  if (--g.bytes_left == 0 && !g.exhausted) RefillGifBlock();
  return b;
}

// Header bytes come from the first block as read; false past its end.
struct HeaderReader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  uint8_t Byte() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  uint16_t Word() {
    const uint8_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
};

// --- writing -------------------------------------------------------------

// Where decoded pixels go: linear (mode 13h, VESA banks at A000h) or
// planar (one plane a pixel, 80 bytes of a 128-byte line a row).
struct PixelOut {
  bool planar = false;
  uint8_t* window = nullptr;  // linear: the 64 KB at A000h
  uint16_t offset = 0;
  uint16_t bank = 0;
  int columns_left = 80;
  int plane = 0;
  uint32_t left = 0;  // pixels the picture still has room for

  void Linear(uint8_t px) {
    window[offset] = px;
    if (++offset == 0) {
      ++bank;
      VesaSetWindow(bank);
      window = vpc::LinearWindow();
    }
  }
  void Planar(uint8_t px) {
    vpc::outpw(kSequencer, static_cast<uint16_t>((1 << plane) << 8 | 0x02));
    vpc::VideoWrite(offset, px);
    plane = (plane + 1) & 3;
    if (plane == 0) {
      ++offset;
      if (--columns_left == 0) {
        columns_left = 80;
        offset = static_cast<uint16_t>(offset + 48);
      }
    }
  }
};


// Stores n pixels through the slow paths (planar writes, a string across
// a bank); false when the picture has no room for all of them.
bool StorePixels(PixelOut& out, const uint8_t* px, uint32_t n) {
  const bool fits = n <= out.left;
  if (!fits) n = out.left;
  out.left -= n;
  if (out.planar) {
    for (uint32_t i = 0; i < n; ++i) out.Planar(px[i]);
  } else {
    for (uint32_t i = 0; i < n; ++i) out.Linear(px[i]);
  }
  return fits;
}

enum class LzwEnd { kEndCode, kDamaged, kStopped };

// Where an entry's string was first drawn, packed in one word: its place
// from the start of video memory (19 bits: 640x480 needs them all), its
// length (12 bits; a faithful string is never longer than 4,096 pixels),
// and whether what was drawn there is the entry's own string.
constexpr uint32_t kDrawnPositionMask = (1u << 19) - 1;
constexpr int kDrawnLengthShift = 19;
constexpr uint32_t kDrawnLengthMask = (1u << 12) - 1;
constexpr uint32_t kDrawnFaithful = 1u << 31;
inline uint32_t DrawnEntry(uint32_t at, uint32_t length, bool faithful) {
  if (at > kDrawnPositionMask || length > kDrawnLengthMask) return 0;
  return at | length << kDrawnLengthShift | (faithful ? kDrawnFaithful : 0);
}

// The LZW loop, from the first code to the end code. It stops early on
// damage: a stream that does not open with a clear code, a chain longer
// than the pixel stack (or one that loops), more pixels than the picture
// has, a stream cut off by the end of the file; and on a read error.
//
// Each entry keeps the length of its string and where on the screen it was
// first written (its prefix's string and the next pixel after it), so a
// string is copied from there when that is in the window, else written
// straight into video memory from its end back by a walk of the table. An
// entry made after a code above the next free code is not on the screen as
// its table has it: those, planar writes, strings across a bank or the
// picture's end and codes the table does not define go through the pixel
// stack as the plain algorithm has it. The working values live in locals:
// the stores into video memory would otherwise make the compiler reload
// every one of them.
LzwEnd DecodeLzw(PixelOut& out, uint8_t m) {
  GifState& g = Gif();
  const uint16_t clear = static_cast<uint16_t>(1 << m), end = static_cast<uint16_t>(clear + 1);
  const uint16_t first_free = static_cast<uint16_t>(clear + 2);
  const uint16_t initial_size = static_cast<uint16_t>(m + 1);
  const uint16_t highest = g.highest_colour;

  const uint8_t* rp = g.read;
  uint32_t left = g.bytes_left;
  uint32_t fake = 0;
  bool error = g.error;
  // Hands the read position back to the state and takes it again around
  // the block reads.
  auto next_byte = [&]() __attribute__((always_inline)) -> uint32_t {
    if (__builtin_expect(left == 0, 0)) {
      g.read = rp;
      g.bytes_left = 0;
      const uint32_t b = ReadGifByte();
      rp = g.read;
      left = g.bytes_left;
      fake = g.fake_bytes;
      error = g.error;
      return b;
    }
    const uint32_t b = *rp++;
    if (__builtin_expect(--left == 0, 0) && !g.exhausted) {
      RefillGifBlock();
      rp = g.read;
      left = g.bytes_left;
      error = g.error;
    }
    return b;
  };

  // The 24-bit window: the next three stream bytes, first byte lowest.
  uint32_t window = 0;
  uint32_t bit_pos = 24;
  uint32_t size = initial_size, limit = 1u << size, mask = limit - 1;
  bool cut = false;
  auto read_code = [&]() __attribute__((always_inline)) -> uint32_t {
    switch (bit_pos >> 3) {
      case 1: window = (window >> 8) | next_byte() << 16; break;
      case 2:
        window >>= 16;
        window |= next_byte() << 8;
        window |= next_byte() << 16;
        break;
      case 3:
        window = next_byte();
        window |= next_byte() << 8;
        window |= next_byte() << 16;
        break;
      default: break;
    }
    const uint32_t shift = bit_pos & 7;
    bit_pos = shift + size;
    // Zero bytes from past the end lie in the top of the window.
    if (__builtin_expect(fake > 0, 0) && bit_pos > 24 - 8 * (fake < 3 ? fake : 3)) cut = true;
    return (window >> shift) & mask;
  };

  uint8_t* win = out.window;
  uint32_t off = out.offset;
  uint32_t room = out.left;
  const bool linear = !out.planar;
  const bool direct = linear && highest == clear - 1;
  auto slow_store = [&](const uint8_t* px, uint32_t n) {
    out.offset = static_cast<uint16_t>(off);
    out.left = room;
    const bool fits = StorePixels(out, px, n);
    win = out.window;
    off = out.offset;
    room = out.left;
    return fits;
  };

  uint16_t* const prefix = g.prefix.data();
  uint8_t* const suffix = g.suffix.data();
  uint32_t* const drawn = g.drawn.data();
  uint8_t* const stack = g.stack.data();
  uint8_t* const stack_end = stack + kPixelStackSize;
  uint32_t next_free = first_free;
  uint32_t prev = 0, prev_length = 1, prev_at = 0;
  bool prev_faithful = false;
  uint8_t first_pixel = 0;
  LzwEnd result = LzwEnd::kEndCode;

  uint32_t code = read_code();
  if (code != clear) result = LzwEnd::kDamaged;
  while (result == LzwEnd::kEndCode) {
    if (error || cut) {
      result = LzwEnd::kStopped;
      break;
    }
    if (code == end) break;
    // Where this string starts, counted from the start of video memory.
    const uint32_t here = (static_cast<uint32_t>(out.bank) << 16) + off;
    if (code == clear) {
      size = initial_size;
      limit = 1u << size;
      mask = limit - 1;
      next_free = first_free;
      code = read_code();
      if (error || cut) {
        result = LzwEnd::kStopped;
        break;
      }
      prev = code;
      prev_length = 1;
      prev_at = (static_cast<uint32_t>(out.bank) << 16) + off;
      prev_faithful = code <= highest;
      first_pixel = static_cast<uint8_t>(code & highest);
      if (linear && room > 0 && off < 0xFFFF) {
        win[off++] = first_pixel;
        --room;
      } else if (!slow_store(&first_pixel, 1)) {
        result = LzwEnd::kDamaged;
      }
    } else {
      const uint32_t incoming = code;
      // A code at the next free code stands for the previous string and its
      // own first pixel.
      const bool pending = code == next_free;
      const bool shown = code <= next_free;
      uint32_t length = 0;
      if (code <= highest) {
        if (linear && room > 0 && off < 0xFFFF) {
          first_pixel = static_cast<uint8_t>(code);
          win[off] = first_pixel;
          length = 1;
        }
      } else if (direct && shown) {
        const uint32_t entry = pending ? DrawnEntry(prev_at, prev_length + 1, prev_faithful) : drawn[code];
        if (entry & kDrawnFaithful) length = (entry >> kDrawnLengthShift) & kDrawnLengthMask;
        if (length > room || off + length > 0xFFFF) length = 0;
      }
      if (length > 1) {
        const uint32_t base = static_cast<uint32_t>(out.bank) << 16;
        const uint32_t from = pending ? prev_at : drawn[code] & kDrawnPositionMask;
        if (from >= base) {
          // The string is already on the screen, in this window: copy it.
          const uint8_t* src = win + (from - base);
          uint8_t* dst = win + off;
          const uint32_t n = pending ? length - 1 : length;
          std::memcpy(dst, src, n);
          if (pending) dst[n] = src[0];
          first_pixel = src[0];
        } else {
          // Walk the table, writing from the string's end back.
          uint8_t* dp = win + off + length;
          uint32_t n = length;
          if (pending) {
            *--dp = first_pixel;
            code = prev;
            --n;
          }
          for (; n > 1; --n) {
            *--dp = suffix[code];
            code = prefix[code];
          }
          first_pixel = static_cast<uint8_t>(code);
          *--dp = first_pixel;
        }
      }
      if (length != 0) {
        off += length;
        room -= length;
      } else {
        // The string is built last pixel first from the top of the stack.
        uint8_t* sp = stack_end;
        if (code >= next_free) {
          *--sp = first_pixel;
          code = prev;
        }
        while (code > highest && sp > stack) {
          *--sp = suffix[code];
          code = prefix[code];
        }
        if (sp == stack) {
          result = LzwEnd::kDamaged;
          break;
        }
        first_pixel = static_cast<uint8_t>(code & highest);
        *--sp = first_pixel;
        length = static_cast<uint32_t>(stack_end - sp);
        if (!slow_store(sp, length)) result = LzwEnd::kDamaged;
      }
      // A full table takes no more entries; codes stay 12 bits wide.
      if (next_free < kGifTableSize) {
        suffix[next_free] = first_pixel;
        prefix[next_free] = static_cast<uint16_t>(prev);
        drawn[next_free] = DrawnEntry(prev_at, prev_length + 1, prev_faithful);
        ++next_free;
        if (next_free >= limit && size < 12) {
          ++size;
          limit <<= 1;
          mask = limit - 1;
        }
      }
      prev = incoming;
      prev_length = length;
      prev_at = here;
      // What was written is the entry's own string unless the code stood
      // above the next free code.
      prev_faithful = shown;
    }
    if (result != LzwEnd::kEndCode) break;
    code = read_code();
  }
  g.read = rp;
  g.bytes_left = static_cast<uint16_t>(left);
  return result;
}

}  // namespace

GifState& Gif() { return Run().gif; }

void ReadCrtcPort() { Gif().CrtcPort = vpc::PeekW(0x40, 0x63); }

void SetDacRange(uint8_t first, uint16_t count, const uint8_t* palette) {
  if (count == 0) return;
  vpc::outp(kDacWriteIndex, first);
  for (uint32_t i = 0; i < 3u * count; ++i) vpc::outp(kDacData, palette[i]);
}

namespace {
void WaitRetraceEdge() {
  while (vpc::inp(kInputStatus) & 0x08) {
  }
  while (!(vpc::inp(kInputStatus) & 0x08)) {
  }
}
}  // namespace

void LoadPaletteSynced(const std::array<uint8_t, 768>& palette) {
  WaitRetraceEdge();
  vpc::outp(kDacWriteIndex, 0);
  for (uint8_t v : palette) vpc::outp(kDacData, v);
}

void LoadBlackSynced() {
  WaitRetraceEdge();
  vpc::outp(kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i) vpc::outp(kDacData, 0);
}

void ClearPlanarScreen() {
  vpc::outpw(kSequencer, 0x0F02);
  vpc::VideoFill(0, Gif().ClearColour, 0x10000);
}

void SetPlanarMode() {
  vpc::BiosSetMode(0x13);
  // A colour cube of 6 x 6 x 6 and 40 greys, replaced at once by the
  // picture's palette or black.
  uint8_t palette[768];
  for (int r = 0; r < 6; ++r) {
    for (int gr = 0; gr < 6; ++gr) {
      for (int b = 0; b < 6; ++b) {
        uint8_t* e = &palette[(36 * r + 6 * gr + b) * 3];
        e[0] = static_cast<uint8_t>(r * 63 / 5);
        e[1] = static_cast<uint8_t>(gr * 63 / 5);
        e[2] = static_cast<uint8_t>(b * 63 / 5);
      }
    }
  }
  for (int i = 216; i < 256; ++i) {
    const auto v = static_cast<uint8_t>((i - 216) * 63 / 39);
    palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = v;
  }
  SetDacRange(0, 256, palette);
  Gif().ClearColour = 0;
  vpc::outpw(kSequencer, 0x0604);  // chain-4 off
  vpc::outpw(kSequencer, 0x0100);  // synchronous reset
  vpc::outp(kMiscOutput, 0xE3);    // 480-line timing
  vpc::outpw(kSequencer, 0x0300);  // restart
  const uint16_t crtc = Gif().CrtcPort;
  vpc::outp(crtc, 0x11);
  vpc::outp(static_cast<uint16_t>(crtc + 1), vpc::inp(static_cast<uint16_t>(crtc + 1)) & 0x7F);
  static constexpr uint8_t kPairs[][2] = {{0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x41}, {0x10, 0xEA}, {0x11, 0xAC},
                                          {0x12, 0xDF}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
  for (const auto& p : kPairs) vpc::outpw(crtc, static_cast<uint16_t>(p[1] << 8 | p[0]));
  vpc::outpw(crtc, 0x4013);  // 128 bytes a line: 512 pixels
  ClearPlanarScreen();
}

bool VesaGetInfo() {
  Gif().vesa_info.fill(0);
  const vpc::FarPtr block = CopyToImage(Gif().vesa_info.data(), Gif().vesa_info.size());
  vpc::Regs r;
  r.ax = 0x4F00;
  r.es = block.seg;
  r.di = block.off;
  vpc::Int10(r);
  std::memcpy(Gif().vesa_info.data(), vpc::MemAt(block.seg, block.off), Gif().vesa_info.size());
  return r.ax == kVesaOk;
}

bool VesaHasMode(uint16_t mode) {
  const uint8_t* info = Gif().vesa_info.data();
  uint16_t off = static_cast<uint16_t>(info[14] | info[15] << 8);
  const uint16_t seg = static_cast<uint16_t>(info[16] | info[17] << 8);
  for (;;) {
    const uint16_t m = vpc::PeekW(seg, off);
    if (m == 0xFFFF) return false;
    if (m == mode) return true;
    off = static_cast<uint16_t>(off + 2);
  }
}

bool VesaSetMode(uint16_t mode) {
  vpc::Regs r;
  r.ax = 0x4F02;
  r.bx = mode;
  vpc::Int10(r);
  return r.ax == kVesaOk;
}

bool VesaSetWindow(uint16_t position) {
  vpc::Regs r;
  r.ax = 0x4F05;
  r.bx = 0;
  r.dx = position;
  vpc::Int10(r);
  return r.ax == kVesaOk;
}

uint8_t SelectPictureMode(uint16_t width, uint16_t height, bool* planar) {
  *planar = false;
  if (width == 320 && height == 200) {
    vpc::BiosSetMode(0x13);
    return 0;
  }
  if (width == 320 && height == 240) {
    SetPlanarMode();
    *planar = true;
    return 0;
  }
  if (width == 640 && height == 480) {
    if (!VesaGetInfo() || !VesaHasMode(vpc::kVesaMode640x480) || !VesaSetMode(vpc::kVesaMode640x480) ||
        !VesaSetWindow(0)) {
      return kGifNoVesa;
    }
    return 0;
  }
  return kGifBadSize;
}

uint8_t DecodeGif(int file, vpc::FarPtr buffer, uint8_t palette_timing) {
  GifState& g = Gif();
  // The work areas start on a paragraph.
  const uint32_t base = vpc::Linear(static_cast<uint16_t>(buffer.seg + (buffer.off + 15) / 16), 0);
  g.file = file;
  g.raw_linear = base;
  g.raw = vpc::MemAt(base);
  g.packed = g.raw + kGifBlockSize;
  g.error = false;
  g.exhausted = false;
  g.fake_bytes = 0;
  g.carry = 0;
  g.bytes_left = 0;

  // A first block that cannot be read is a read error before anything
  // is decided: the screen stays as it is.
  const vpc::DosResult first = vpc::DosRead(file, base, kGifBlockSize);
  if (!first.ok()) return kGifReadError;
  g.bytes_read = static_cast<uint16_t>(first.value);

  // Header, screen descriptor, colour table, image descriptor. A header cut
  // short by the end of the file is not a picture of the supported kind.
  HeaderReader h{g.raw, g.raw + g.bytes_read};
  char sig[6];
  for (char& c : sig) c = static_cast<char>(h.Byte());
  if (!h.ok || (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0)) return kGifUnsupported;
  h.Word();
  h.Word();
  const uint8_t packed = h.Byte();
  if (!(packed & 0x80)) return kGifUnsupported;
  const int colours = 1 << ((packed & 7) + 1);
  g.highest_colour = static_cast<uint16_t>(colours - 1);
  h.Byte();
  h.Byte();
  uint8_t table[768];
  for (int i = 0; i < 3 * colours; ++i) table[i] = static_cast<uint8_t>(h.Byte() >> 2);
  if (!h.ok) return kGifUnsupported;
  std::memcpy(g.PicturePalette.data(), table, 3u * colours);
  h.Byte();  // image separator, not checked
  h.Word();
  h.Word();
  g.width = h.Word();
  g.height = h.Word();
  if (!h.ok) return kGifUnsupported;
  if (g.width > 640 || g.height > 480) return kGifBadSize;
  const uint8_t image_packed = h.Byte();
  if (image_packed & 0x40) return kGifUnsupported;
  const uint8_t m = h.Byte();
  // Code sizes outside 2..8 are not GIF: refused before the mode changes.
  if (!h.ok || m < 2 || m > 8) return kGifUnsupported;

  PixelOut out;
  const uint8_t mode = SelectPictureMode(g.width, g.height, &out.planar);
  if (mode != 0) return mode;
  out.window = vpc::LinearWindow();
  out.left = static_cast<uint32_t>(g.width) * g.height;
  if (palette_timing == kPaletteFirst) {
    LoadPaletteSynced(g.PicturePalette);
  } else {
    LoadBlackSynced();
  }
  g.read = h.p;
  CompactSubBlocks();

  const LzwEnd stop = DecodeLzw(out, m);

  if (palette_timing == kPaletteAtEnd) LoadPaletteSynced(g.PicturePalette);
  return g.error || stop != LzwEnd::kEndCode ? kGifReadError : kGifDrawn;
}

}  // namespace mag
