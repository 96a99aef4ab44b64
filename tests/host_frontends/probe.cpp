// hostprobe: a small DOS-style program for trying the front-ends by hand and
// from the front-end scripts. It shows a text page (the 256 characters in
// colours, then a 200-row article that scrolls by scan lines while Up or
// Down is held), waits for keys with the processor halted like the
// magazine does, and with G shows a mode 13h picture. M shows the mouse
// pointer, Esc ends the run. Arguments: "picture" starts with the picture,
// "planar" and "vesa" make it a 320x240 unchained or a 640x480 VESA one,
// "pattern" loads a made-up font whose every glyph differs (for comparing
// pictures pixel by pixel whatever font the build carries), "music" plays a
// scale on the FM chip from the timer interrupt, over and over.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "host/headless/headless.h"
#include "host/host.h"
#include "host/run.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/machine.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

constexpr int kArticleRows = 200;

vpc::FarPtr g_bios_keyboard;
bool g_e0 = false;
bool g_up = false, g_down = false;
bool g_pattern_font = false;
vpc::FarPtr g_bios_timer;
int g_ticks = 0;

void Fm(uint8_t reg, uint8_t value) {
  vpc::outp(0x388, reg);
  for (int i = 0; i < 6; ++i) vpc::inp(0x388);  // the chip's settle time
  vpc::outp(0x389, value);
  for (int i = 0; i < 35; ++i) vpc::inp(0x388);
}

// Interrupt 08h: the next note of the scale every fourth tick, then the BIOS.
void MusicTimer(vpc::Regs& r) {
  static constexpr int kHz[] = {262, 294, 330, 349, 392, 440, 494, 523, 494, 440, 392, 349, 330, 294};
  if (g_ticks++ % 4 == 0) {
    const int hz = kHz[(g_ticks / 4) % 14];
    const int fnum = hz * 65536 / 49716;  // block 4
    Fm(0xB0, 0x10 | fnum >> 8);            // key off
    Fm(0xA0, static_cast<uint8_t>(fnum & 0xFF));
    Fm(0xB0, static_cast<uint8_t>(0x30 | fnum >> 8));
  }
  vpc::CallFar(g_bios_timer, r);
}

// An organ-like patch on channel 0, played from the timer.
void StartMusic() {
  const std::pair<uint8_t, uint8_t> patch[] = {{0x01, 0x20}, {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x18}, {0x43, 0x00},
                                               {0x60, 0xF4}, {0x63, 0xF4}, {0x80, 0x57}, {0x83, 0x57}, {0xC0, 0x08}};
  for (auto [reg, value] : patch) Fm(reg, value);
  g_bios_timer = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(MusicTimer));
}

// Interrupt 09h: keeps the held state of the arrow keys, then the BIOS.
void ProbeKeyboard(vpc::Regs& r) {
  const uint8_t code = vpc::inp(0x60);
  if (code == 0xE0) {
    g_e0 = true;
  } else {
    const uint8_t make = code & 0x7F;
    if (make == 0x48) g_up = !(code & 0x80);
    if (make == 0x50) g_down = !(code & 0x80);
    g_e0 = false;
  }
  vpc::CallFar(g_bios_keyboard, r);
}

void Put(int row, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < 80; ++i) {
    uint8_t* cell = vpc::MemAt(0xB8000 + 2 * (row * 80 + col + static_cast<int>(i)));
    cell[0] = static_cast<uint8_t>(text[i]);
    cell[1] = attr;
  }
}

// Left clicks seen by polling the button state, as a program that keeps
// its own flags does: a press and release both come and gone between two
// looks count nothing.
int g_clicks = 0;
bool g_left_was_down = false;

void ShowClicks() {
  char text[16];
  std::snprintf(text, sizeof text, " clicks:%d", g_clicks);
  Put(0, 66, text, 0x1F);
}

void PollClicks(bool text_shown) {
  vpc::Regs r;
  r.ax = 0x0003;
  vpc::Int33(r);
  const bool down = r.bx & 1;
  if (down && !g_left_was_down) {
    ++g_clicks;
    if (text_shown) ShowClicks();
  }
  g_left_was_down = down;
}

void SetStart(int scan_lines) {
  const int cell = (scan_lines / 16) * 80;
  vpc::outp(0x3D4, 0x0C);
  vpc::outp(0x3D5, static_cast<uint8_t>(cell >> 8));
  vpc::outp(0x3D4, 0x0D);
  vpc::outp(0x3D5, static_cast<uint8_t>(cell & 0xFF));
  vpc::outp(0x3D4, 0x08);
  vpc::outp(0x3D5, static_cast<uint8_t>(scan_lines % 16));
}

void DrawText() {
  vpc::BiosSetMode(3);
  vpc::BiosSetCursorShape(0x20, 0);
  if (g_pattern_font) {
    uint8_t* glyphs = vpc::MemAt(0x6000, 0);
    for (int ch = 0; ch < 256; ++ch) {
      for (int line = 0; line < 16; ++line) glyphs[ch * 16 + line] = static_cast<uint8_t>(ch * 7 + line * 29 + (ch >> 3));
    }
    vpc::Regs r;
    r.ax = 0x1110, r.bx = 0x1000, r.cx = 256, r.dx = 0, r.es = 0x6000, r.bp = 0;
    vpc::Int10(r);
  }
  Put(0, 0, " Host probe: Up/Down scroll, G picture, M pointer, Esc ends", 0x1F);
  ShowClicks();
  for (int i = 0; i < 256; ++i) {
    uint8_t* cell = vpc::MemAt(0xB8000 + 2 * ((1 + i / 32) * 80 + 4 + (i % 32) * 2));
    cell[0] = static_cast<uint8_t>(i);
    cell[1] = static_cast<uint8_t>((i / 32) << 4 | (15 - i % 16));
  }
  Put(9, 4, "\xC9\xCD\xCD\xCD\xBB \xDA\xC4\xC4\xC4\xBF \xB0\xB1\xB2\xDB \x03\x04\x05\x06 \x82\x8A\x94\x81", 0x0E);
  for (int r = 10; r < kArticleRows; ++r) {
    char line[81];
    std::snprintf(line, sizeof line, "Line %03d of the article. The quick brown fox jumps over the lazy dog.", r);
    Put(r, 2, line, static_cast<uint8_t>(r % 7 + 9));
  }
  SetStart(0);
  vpc::BiosSetCursorPos(24, 79);
}

enum class PictureKind { kMode13, kPlanar, kVesa };
PictureKind g_kind = PictureKind::kMode13;

// Bands of the default palette's colours, a different one every 20 x 25
// pixels, with a one-pixel check in every other band so that a shifted or
// scaled pixel shows.
uint8_t PicturePixel(int x, int y) {
  const int band = (x / 20) + (y / 25) * 16;
  return static_cast<uint8_t>(band % 2 && (x + y) % 2 ? band ^ 0x55 : band);
}

void DrawPicture() {
  if (g_kind == PictureKind::kVesa) {
    vpc::Regs r;
    r.ax = 0x4F02, r.bx = 0x101;
    vpc::Int10(r);
    for (uint16_t bank = 0; bank < 5; ++bank) {
      r.ax = 0x4F05, r.bx = 0, r.dx = bank;
      vpc::Int10(r);
      uint8_t* w = vpc::LinearWindow();
      for (uint32_t off = 0; off < 0x10000; ++off) {
        const uint32_t at = bank * 0x10000u + off;
        if (at < 640 * 480) w[off] = PicturePixel(static_cast<int>(at % 640), static_cast<int>(at / 640));
      }
    }
    return;
  }
  vpc::BiosSetMode(0x13);
  if (g_kind == PictureKind::kPlanar) {
    // Chain-4 off, 480 lines shown twice each, 128-byte lines.
    vpc::outpw(0x3C4, 0x0604);
    vpc::outp(0x3C2, 0xE3);
    for (uint16_t p : {0x0D06, 0x3E07, 0x4109, 0xEA10, 0xAC11, 0xDF12, 0x0014, 0xE715, 0x0616, 0xE317, 0x4013}) {
      vpc::outpw(0x3D4, p);
    }
    for (int plane = 0; plane < 4; ++plane) {
      vpc::outpw(0x3C4, static_cast<uint16_t>((1 << plane) << 8 | 2));
      for (int y = 0; y < 240; ++y) {
        for (int x = plane; x < 320; x += 4) vpc::VideoWrite(static_cast<uint16_t>(128 * y + x / 4), PicturePixel(x, y));
      }
    }
    return;
  }
  uint8_t* p = vpc::MemAt(0xA0000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = PicturePixel(x, y);
  }
}

void Run(bool picture) {
  g_bios_keyboard = vpc::GetIntVec(0x09);
  vpc::SetIntVec(0x09, vpc::PlaceCode(ProbeKeyboard));
  bool text = !picture, pointer = false;
  text ? DrawText() : DrawPicture();
  int scroll = 0;
  const int max_scroll = (kArticleRows - 25) * 16;
  for (;;) {
    if (text && (g_down || g_up)) {
      // One step a frame while a key is held, timed by the vertical
      // retrace as a scrolling viewer does.
      while (vpc::inp(0x3DA) & 0x08) {
      }
      while (!(vpc::inp(0x3DA) & 0x08)) {
      }
      scroll = std::clamp(scroll + (g_down ? 2 : -2), 0, max_scroll);
      SetStart(scroll);
    } else {
      vpc::Hlt();
    }
    PollClicks(text);
    while (vpc::BiosKeyAvailable()) {
      const uint16_t key = vpc::BiosReadKey();
      const uint8_t ch = key & 0xFF;
      if (ch == 0x1B) return;
      if (ch == 'g' || ch == 'G') {
        text = !text;
        text ? DrawText() : DrawPicture();
        scroll = 0;
        if (pointer) {
          vpc::Regs r;
          r.ax = 1;
          vpc::Int33(r);
        }
      } else if (ch == 'm' || ch == 'M') {
        pointer = !pointer;
        vpc::Regs r;
        r.ax = pointer ? 1 : 2;
        vpc::Int33(r);
      }
    }
  }
}

std::unique_ptr<host::Host> OpenHost(const vpc::Profile& profile) {
  const std::string which = host::ChooseHost(profile);
  std::unique_ptr<host::Host> h;
  if (which == "sdl") h = host::MakeSdlHost();
  if (which == "term") h = host::MakeTermHost();
  if (h && h->Open(profile)) return h;
  h = host::MakeHeadlessHost();
  return h && h->Open(profile) ? std::move(h) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const vpc::Profile profile = vpc::ProfileFromEnvironment(argc, argv);
  auto front = OpenHost(profile);
  if (!front) return 2;
  vpc::PowerOn(profile, front.get());
  bool picture = false, music = false;
  for (int i = 1; i < argc; ++i) {
    music |= std::string(argv[i]) == "music";
    picture |= std::string(argv[i]) == "picture";
    if (std::string(argv[i]) == "planar") picture = true, g_kind = PictureKind::kPlanar;
    if (std::string(argv[i]) == "vesa") picture = true, g_kind = PictureKind::kVesa;
    g_pattern_font |= std::string(argv[i]) == "pattern";
  }
  return front->Close(host::RunProgram([&] {
    if (music) StartMusic();
    Run(picture);
    vpc::BiosSetMode(3);
    vpc::DosConsoleWrite("Probe ended.\r\n");
  }));
}
