#include "host/render.h"

#include <png.h>

#include <cstdio>

#include "vpc/cp437.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

namespace host {
namespace {

uint32_t DacColour(const vpc::VgaState& vga, int index) {
  auto c8 = [](uint8_t v) { return static_cast<uint32_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); };
  const uint8_t* d = &vga.dac[(index & 0xFF) * 3];
  return c8(d[0]) << 16 | c8(d[1]) << 8 | c8(d[2]);
}

// Attribute colour index -> DAC index through the palette registers.
int PaletteIndex(const vpc::VgaState& vga, int colour) {
  return (vga.attr[colour & 15] & 0x3F) | ((vga.attr[0x14] & 0x0C) << 4);
}

uint8_t TextByte(uint32_t cell_addr, int which) {
  return *vpc::MemAt(0xB8000 + ((cell_addr * 2 + which) & 0x7FFF));
}

int CellsPerRow(const vpc::VgaState& vga) { return vga.crtc[0x13] ? vga.crtc[0x13] * 2 : 80; }

void RenderText(const vpc::VgaState& vga, Frame& f) {
  f.width = 720;
  f.height = 400;
  f.pixels.assign(static_cast<size_t>(f.width) * f.height, 0);
  const uint32_t start = vpc::VgaStartAddress();
  const int scan = vpc::VgaPresetRowScan();
  const int per_row = CellsPerRow(vga);
  const bool blink = vpc::VgaBlinkEnabled();
  const bool blink_on = (vga.frames / 16) % 2 == 0;   // characters: 32-frame period
  const bool cursor_on = (vga.frames / 8) % 2 == 0;   // cursor: 16-frame period
  const bool line_graphics = vga.attr[0x10] & 0x04;
  const int block = vga.seq[3] & 3;
  const uint32_t cursor = vpc::VgaCursorAddress();
  const int pointer_cell = vpc::MousePointerShown() ? (vpc::MouseY() / 8) * 80 + vpc::MouseX() / 8 : -1;
  for (int y = 0; y < 400; ++y) {
    const int vy = y + scan;
    const int row = vy / 16, line = vy % 16;
    uint32_t* out = &f.pixels[static_cast<size_t>(y) * 720];
    for (int col = 0; col < 80; ++col) {
      const uint32_t addr = start + static_cast<uint32_t>(row * per_row + col);
      const uint8_t ch = TextByte(addr, 0);
      uint8_t attr = TextByte(addr, 1);
      if (row * 80 + col == pointer_cell) attr ^= 0x77;
      int fg = attr & 15, bg = attr >> 4;
      bool visible_fg = true;
      if (blink) {
        bg &= 7;
        if ((attr & 0x80) && !blink_on) visible_fg = false;
      }
      uint8_t bits = vga.font[block * 8192 + ch * 32 + line];
      if (!visible_fg) bits = 0;
      if (addr == cursor && vpc::VgaCursorEnabled() && cursor_on && line >= vpc::VgaCursorStart() &&
          line <= vpc::VgaCursorEnd()) {
        bits = 0xFF;
      }
      const uint32_t fgc = DacColour(vga, PaletteIndex(vga, fg));
      const uint32_t bgc = DacColour(vga, PaletteIndex(vga, bg));
      for (int b = 0; b < 8; ++b) out[col * 9 + b] = (bits & (0x80 >> b)) ? fgc : bgc;
      const bool ninth = line_graphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
      out[col * 9 + 8] = ninth ? fgc : bgc;
    }
  }
}

void Render13(const vpc::VgaState& vga, Frame& f) {
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  const uint8_t* mem = vpc::MemAt(0xA0000);
  for (int i = 0; i < 320 * 200; ++i) f.pixels[i] = DacColour(vga, mem[i]);
}

}  // namespace

void RenderFrame(Frame& frame) {
  const vpc::VgaState& vga = vpc::Vga();
  if (vga.mode == 0x13) {
    Render13(vga, frame);
  } else {
    RenderText(vga, frame);
  }
}

std::vector<std::string> VisibleTextRows() {
  std::vector<std::string> rows;
  const uint32_t start = vpc::VgaStartAddress();
  const int per_row = CellsPerRow(vpc::Vga());
  for (int r = 0; r < 25; ++r) {
    std::string line;
    for (int c = 0; c < 80; ++c) {
      vpc::AppendUtf8(line, vpc::Cp437ToUnicode(TextByte(start + static_cast<uint32_t>(r * per_row + c), 0)));
    }
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> VisibleCellRows() {
  std::vector<std::string> rows;
  const uint32_t start = vpc::VgaStartAddress();
  const int per_row = CellsPerRow(vpc::Vga());
  char hex[6];
  for (int r = 0; r < 25; ++r) {
    std::string line;
    for (int c = 0; c < 80; ++c) {
      const uint32_t addr = start + static_cast<uint32_t>(r * per_row + c);
      std::snprintf(hex, sizeof hex, "%s%02X%02X", c ? " " : "", TextByte(addr, 0), TextByte(addr, 1));
      line += hex;
    }
    rows.push_back(line);
  }
  return rows;
}

bool WritePng(const Frame& frame, const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(frame.width) * 3);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t p = frame.pixels[static_cast<size_t>(y) * frame.width + x];
      row[x * 3 + 0] = static_cast<png_byte>(p >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
  return true;
}

}  // namespace host
