// The character sets compiled into the program: twelve 8x16 text fonts and
// the display's own font. 256 glyphs of 16 scan-line bytes each, the top
// line first, bit 7 the left column.
#pragma once
#include <cstdint>

namespace fontdata {

// Text font n (0..11) starts at byte n * 4096, in this order: Antique,
// Brodway, Courier, Lite, Medieval, Modern, Roman, Sans, Scrawl, Script,
// Standard, Thin.
extern const uint8_t kTextFonts[12 * 4096];
// The VGA's own character set, loaded by the BIOS at every mode set.
extern const uint8_t kRomFont[4096];
// The VGA's 8x8 set for text in the graphics modes: 256 glyphs of 8 bytes.
extern const uint8_t kRomFont8[2048];

}  // namespace fontdata
