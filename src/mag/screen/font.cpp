#include "mag/screen/font.h"

#include "font_data.h"
#include "mag/screen/text.h"
#include "mag/shell/image.h"
#include "mag/shell/run.h"
#include "vpc/interrupts.h"
#include "vpc/vga.h"

namespace mag {

const std::string_view FontNames[kFontCount] = {"Antique", "Brodway", "Courier", "Lite",     "Medieval", "Modern",
                                                "Roman",   "Sans",    "Scrawl",  "Script",   "Standard", "Thin"};

void SetTextFont() {
  // A damaged options record can hold any number: such a value falls back
  // to the first font instead of reading past the font data.
  const int font = Run().font.TextFont < kFontCount ? Run().font.TextFont : 0;
  const vpc::FarPtr glyphs = CopyToImage(fontdata::kTextFonts + font * 4096, 4096);
  vpc::Regs r;
  r.ax = 0x1110;
  r.bx = 0x1000;  // 16 bytes a character, block 0
  r.cx = 255;
  r.dx = 0;
  r.es = glyphs.seg;
  r.bp = glyphs.off;
  vpc::Int10(r);
  HideCursor();
}

}  // namespace mag
