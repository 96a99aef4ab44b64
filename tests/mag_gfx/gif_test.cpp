/*
 * Feeds GIF pictures to the decoder and the picture display on an emulated PC and compares what
 * reaches video memory with the pixels that went in. Each picture is built here: pixels become LZW
 * codes inside a GifFile, its bytes go to a disk file, and the decoder reads them back through a
 * DOS handle. Tests with several cases power the machine on again for each, so that no screen mode
 * or buffer carries over. The display tests put the same bytes behind the archive's handle, after
 * the last power on, since that takes a new buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "mag/gfx/gif.h"
#include "mag/gfx/picture.h"
#include "mag/screen/fade.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/mag_fixture.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

using gif_test::EncodeLzw;
using gif_test::GifFile;

// Pixels that give the LZW table work: runs, repeats and noise.
std::vector<uint8_t> Pattern(int w, int h, int colours, uint32_t seed = 1) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      // The XOR of 7-pixel columns and 5-row bands makes flat tiles whose values recur: x = 14, y
      // = 5 gives 2 ^ 1 = 3. About one pixel in three has random bits added, which breaks the
      // runs. The remainder below keeps each pixel inside the palette.
      const int v = ((x / 7) ^ (y / 5)) + ((s >> 16) % 3 == 0 ? static_cast<int>(s >> 20) : 0);
      px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v % colours);
    }
  }
  return px;
}

// Pixels with hardly a repeated string, so the LZW table fills fast and the codes take more room
// than the pixels. The top byte of the seed is used because the low bits of such a generator
// repeat after short periods.
std::vector<uint8_t> Noise(size_t n, int colours, uint32_t seed) {
  std::vector<uint8_t> px(n);
  for (auto& p : px) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint8_t>((seed >> 24) % colours);
  }
  return px;
}

std::vector<uint8_t> Ramp(int colours) {
  std::vector<uint8_t> pal;
  for (int i = 0; i < colours; ++i) {
    pal.push_back(static_cast<uint8_t>(i * 4));
    pal.push_back(static_cast<uint8_t>(255 - i));
    pal.push_back(static_cast<uint8_t>(i * 7));
  }
  return pal;
}

GifFile Picture(int w, int h, const std::vector<uint8_t>& px, int bits = 8) {
  GifFile g;
  g.width = static_cast<uint16_t>(w);
  g.height = static_cast<uint16_t>(h);
  g.colour_bits = bits;
  // GIF has no code size below 2, so a two-colour picture has a palette of two entries but is
  // coded as if it had four.
  g.min_code_size = static_cast<uint8_t>(std::max(2, bits));
  g.palette = Ramp(1 << bits);
  g.lzw = EncodeLzw(px, g.min_code_size).data;
  return g;
}

class Decoder : public testing_support::MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    Start(TestProfile());
  }
  // Call this before each picture that must not see the last one's mode. buffer_ is taken anew
  // each time: 4096 paragraphs of 16 bytes, a full 64 KB segment.
  void Start(const vpc::Profile& p) {
    PowerOnWith(p);
    mag::ReadCrtcPort();
    buffer_ = vpc::DosAlloc(4096);
    ASSERT_NE(buffer_, 0);
  }
  static vpc::Profile TestProfile() { return testing_support::TestProfile(); }

  // Writes the file and decodes it from the start.
  uint8_t Decode(const std::vector<uint8_t>& bytes, uint8_t timing = mag::kPaletteBlack) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before DosOpen reads it.
    std::ofstream(profile_.current_dir + "/PIC.GIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const vpc::DosResult f = vpc::DosOpen("PIC.GIF", vpc::OpenMode::kRead);
    EXPECT_TRUE(f.ok());
    const uint8_t status = mag::DecodeGif(f.value, {buffer_, 0}, timing);
    vpc::DosClose(f.value);
    return status;
  }

  // The picture as shown: pixel (x, y) of mode 13h, the planar mode or
  // VESA mode 101h.
  static uint8_t Pixel(int x, int y) {
    const vpc::VgaState& vga = vpc::Vga();
    if (vga.vesa_mode) return vga.vesa_memory[static_cast<size_t>(y) * 640 + x];
    // Each plane holds every fourth pixel, and a line takes 128 bytes of which 80 are shown. Pixel
    // (5, 2) is in plane 1 at 128 * 2 + 1 = 257.
    if (vpc::VgaUnchained()) return vga.planes[(x & 3) * vpc::kPlaneSize + 128 * y + x / 4];
    return *vpc::MemAt(0xA000, static_cast<uint16_t>(320 * y + x));
  }
  static std::vector<uint8_t> Shown(int w, int h) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(Pixel(x, y));
    return px;
  }
  static std::vector<uint8_t> TextPage() { return {vpc::MemAt(0xB8000), vpc::MemAt(0xB8000) + 4000}; }

  uint16_t buffer_ = 0;
};

TEST_F(Decoder, DrawsEachSizeInItsModePixelForPixel) {
  struct Case {
    int w, h, bits;
    const char* what;
  } cases[] = {
      {320, 200, 8, "mode 13h"},
      {320, 240, 8, "planar, 80 bytes of each 128-byte line"},
      {640, 480, 8, "VESA 101h across five banks"},
      {320, 200, 1, "two colours at the smallest code size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(TestProfile());
    const auto px = Pattern(c.w, c.h, 1 << c.bits);
    ASSERT_EQ(Decode(Picture(c.w, c.h, px, c.bits).Bytes()), mag::kGifDrawn);
    EXPECT_EQ(Shown(c.w, c.h), px);
    if (c.w == 320 && c.h == 240) {
      EXPECT_TRUE(vpc::VgaUnchained());
      EXPECT_EQ(vpc::VgaShownRows(), 240);
      EXPECT_EQ(vpc::VgaLineBytes(), 128);
    }
    if (c.w == 640) {
      EXPECT_EQ(vpc::Vga().vesa_mode, vpc::kVesaMode640x480);
    }
  }
}

TEST_F(Decoder, CodeForTheStringBeingDefinedDecodesAsThatString) {
  // Runs and repeats make the encoder use a code the decoder has not yet
  // defined; in the repeats the string's first two pixels differ.
  // At 640x480 strings first drawn in an earlier bank are used in later ones.
  struct Case {
    const char* what;
    int w, h;
    std::function<uint8_t(size_t)> pixel;
  } cases[] = {
      {"runs of one colour", 320, 200, [](size_t i) { return static_cast<uint8_t>((i / 97) % 5); }},
      {"two colours in turn", 320, 200, [](size_t i) { return static_cast<uint8_t>(1 + i % 2); }},
      {"three colours in turn", 320, 200, [](size_t i) { return static_cast<uint8_t>(7 + i % 3 * 40); }},
      {"two colours in turn, 640x480", 640, 480, [](size_t i) { return static_cast<uint8_t>(1 + i % 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(TestProfile());
    std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = c.pixel(i);
    const auto e = EncodeLzw(px, 8);
    // Makes sure the stream holds the case under test. With 1, 2, 1, 2 and so on the codes are 1,
    // 2, 258 (1 2), then 260, which the encoder has just defined as 1 2 1. The decoder has no 260
    // yet and must build it from the string before, 1 2, and that string's first pixel, 1.
    ASSERT_TRUE(e.used_next_free);
    GifFile g = Picture(c.w, c.h, px);
    g.lzw = e.data;
    ASSERT_EQ(Decode(g.Bytes()), mag::kGifDrawn);
    EXPECT_EQ(Shown(c.w, c.h), px);
  }
}

TEST_F(Decoder, FullTableKeepsReadingTwelveBitCodes) {
  const auto px = Noise(320 * 200, 256, 7);
  // Without a restart the encoder sends no clear code when all 4096 entries are in use. The
  // decoder must then add no entries and keep the width at 12 bits; a step to 13 would garble the
  // rest.
  const auto e = EncodeLzw(px, 8, /*restart=*/false);
  ASSERT_TRUE(e.filled_table);
  GifFile g = Picture(320, 200, px);
  g.lzw = e.data;
  ASSERT_EQ(Decode(g.Bytes()), mag::kGifDrawn);
  EXPECT_EQ(Shown(320, 200), px);
}

TEST_F(Decoder, SubBlocksAcrossTheBlockBoundaryDecodeWithoutASeam) {
  // Noise gives over 64 KB of codes, so the file spans three blocks. The
  // first sub-block's size moves the 32,756-byte boundary through a
  // sub-block: onto its length byte, just after it, inside its payload.
  const auto px = Noise(320 * 200, 256, 11);
  GifFile g = Picture(320, 200, px);
  ASSERT_GT(g.lzw.size(), 2u * mag::kGifBlockSize);
  const size_t start = g.DataStart();
  // A full sub-block takes 256 bytes with its length byte, so the first one's size shifts all the
  // later ones. If the codes start at byte 792, at = 0 gives (32756 - 792 - 1) % 256 = 219, and at
  // = 254 gives 221.
  for (int at : {0, 1, 128, 254}) {
    // The sub-block whose length byte is `at` bytes before the boundary.
    const int k = static_cast<int>((mag::kGifBlockSize - start - 1 - static_cast<size_t>(at)) % 256);
    // A length of 0 would end the data, and 256 does not fit in a length byte, so such an offset
    // is skipped.
    g.first_block = k == 0 ? 256 : k;
    if (g.first_block > 255) continue;
    SCOPED_TRACE("length byte " + std::to_string(at) + " bytes before the boundary");
    Start(TestProfile());
    ASSERT_EQ(Decode(g.Bytes()), mag::kGifDrawn);
    EXPECT_EQ(Shown(320, 200), px);
  }
}

TEST_F(Decoder, RefusesWhatItDoesNotReadAndLeavesTheScreen) {
  const auto px = Pattern(320, 200, 256);
  struct Case {
    const char* what;
    std::function<void(GifFile&)> change;
    uint8_t status;
  } cases[] = {
      {"a lower-case signature", [](GifFile& g) { g.signature = "gif89a"; }, mag::kGifUnsupported},
      {"a third version", [](GifFile& g) { g.signature = "GIF88a"; }, mag::kGifUnsupported},
      {"no global colour table", [](GifFile& g) { g.global_table = false; }, mag::kGifUnsupported},
      {"interlaced", [](GifFile& g) { g.image_flags = 0x40; }, mag::kGifUnsupported},
      {"400x300", [](GifFile& g) { g.width = 400, g.height = 300; }, mag::kGifBadSize},
      // Refused before its packed byte is read: the interlace flag does not count.
      {"800x600, interlaced", [](GifFile& g) { g.width = 800, g.height = 600, g.image_flags = 0x40; }, mag::kGifBadSize},
      {"320x480", [](GifFile& g) { g.height = 480; }, mag::kGifBadSize},
      {"code size 1", [](GifFile& g) { g.min_code_size = 1; }, mag::kGifUnsupported},
      {"code size 9", [](GifFile& g) { g.min_code_size = 9; }, mag::kGifUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(TestProfile());
    std::memset(vpc::MemAt(0xB8000), 0x41, 4000);
    const auto page = TextPage();
    GifFile g = Picture(320, 200, px);
    // Each case spoils a good picture only in what it names, so the status belongs to that. The
    // mode byte at 0x40:0x49 and the filled text page show that the refusal comes before a mode is
    // set.
    c.change(g);
    EXPECT_EQ(Decode(g.Bytes()), c.status);
    EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3) << "the mode stays";
    EXPECT_EQ(TextPage(), page);
  }
}

TEST_F(Decoder, HeaderCutShortIsNotAPicture) {
  auto bytes = Picture(320, 200, Pattern(320, 200, 256)).Bytes();
  // The cuts fall in an empty file, in the 6-byte signature, one byte short of the 13-byte header,
  // inside the 768-byte colour table, and before the code size: 13 + 768 + 10 bytes of image
  // descriptor make 791, and that byte would be the next.
  for (size_t n : {size_t{0}, size_t{5}, size_t{12}, size_t{400}, size_t{791}}) {
    SCOPED_TRACE(n);
    Start(TestProfile());
    EXPECT_EQ(Decode({bytes.begin(), bytes.begin() + static_cast<long>(n)}), mag::kGifUnsupported);
    EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3);
  }
}

TEST_F(Decoder, NoVesaGivesStatusThreeAndKeepsTheTextScreen) {
  vpc::Profile p = TestProfile();
  p.vesa = false;
  Start(p);
  std::memset(vpc::MemAt(0xB8000), 0x42, 4000);
  const auto page = TextPage();
  EXPECT_EQ(Decode(Picture(640, 480, Pattern(640, 480, 256)).Bytes()), mag::kGifNoVesa);
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3);
  EXPECT_EQ(vpc::Vga().vesa_mode, 0);
  EXPECT_EQ(TextPage(), page);
}

// Damaged streams stop with status 4, in the picture's mode, and nothing is
// written beyond the picture.
TEST_F(Decoder, DamagedStreamsStopAtTheDamage) {
  auto codes = [](std::initializer_list<int> list) {
    gif_test::CodeWriter w(8);
    for (int c : list) w.Put(c);
    w.Flush();
    return w.bytes;
  };
  gif_test::CodeWriter many(8);
  // With 8-bit pixels 256 is the clear code and 257 the end code. The codes between them here are
  // one pixel each, and 64,001 are one more than 320 * 200.
  many.Put(256);
  for (int i = 0; i < 64001; ++i) many.Put(i % 200);
  many.Put(257);
  many.Flush();
  struct Case {
    const char* what;
    std::vector<uint8_t> lzw;
    bool terminator;
    std::function<void()> prepare;
  } cases[] = {
      {"a first code that is not a clear code", codes({5, 6, 257}), true, [] {}},
      {"more pixels than the picture has", many.bytes, true, [] {}},
      {"the file ends before the end code", codes({256, 1, 2, 3}), false, [] {}},
      // Code 500 stands above the next free code; the entry defined after it
      // takes 500 as its prefix, and entry 500, left by an earlier picture,
      // names itself: a chain without end.
      {"a chain that never ends", codes({256, 1, 500, 2, 259, 257}), true,
       [] {
         mag::Gif().prefix[500] = 500;
         mag::Gif().suffix[500] = 9;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(TestProfile());
    // Comes after Start and before decoding, so that the planted entry is in place. In that stream
    // 500 defines 258, 2 defines 259 with prefix 500, and expanding 259 then goes from 500 to 500.
    c.prepare();
    std::memset(vpc::MemAt(0xA0000), 0, 0x10000);
    GifFile g = Picture(320, 200, {});
    g.lzw = c.lzw;
    g.terminator = c.terminator;
    EXPECT_EQ(Decode(g.Bytes()), mag::kGifReadError);
    EXPECT_EQ(vpc::PeekB(0x40, 0x49), 0x13) << "the picture's mode is set";
    // The picture fills 64,000 of the segment's 65,536 bytes; the 1,536 behind it must still be
    // zero.
    const uint8_t* beyond = vpc::MemAt(0xA0000 + 64000);
    EXPECT_TRUE(std::all_of(beyond, beyond + 0x10000 - 64000, [](uint8_t v) { return v == 0; }));
  }
}

TEST_F(Decoder, AStreamEndingWithTheFileStillDraws) {
  // No terminator and no trailer: the end code lies in the file's last byte.
  const auto px = Pattern(320, 200, 256);
  GifFile g = Picture(320, 200, px);
  g.terminator = false;
  ASSERT_EQ(Decode(g.Bytes()), mag::kGifDrawn);
  EXPECT_EQ(Shown(320, 200), px);
}

TEST_F(Decoder, SixteenColoursKeepTheRestOfThePalette) {
  ASSERT_EQ(Decode(Picture(320, 200, Pattern(320, 200, 256)).Bytes()), mag::kGifDrawn);
  // A copy, because the next decode writes into the same array. There is no Start in between: the
  // second picture replaces 16 * 3 = 48 bytes, cut from 8 bits to the DAC's 6, and the other 240
  // colours must be the first picture's.
  const auto before = mag::Gif().PicturePalette;
  ASSERT_EQ(Decode(Picture(320, 200, Pattern(320, 200, 16), 4).Bytes()), mag::kGifDrawn);
  const auto& after = mag::Gif().PicturePalette;
  const auto ramp = Ramp(16);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(after[i], ramp[i] >> 2) << i;
  EXPECT_TRUE(std::equal(after.begin() + 48, after.end(), before.begin() + 48));
}

TEST_F(Decoder, PaletteTimings) {
  const auto bytes = Picture(320, 200, Pattern(320, 200, 256)).Bytes();
  for (uint8_t timing : {mag::kPaletteBlack, mag::kPaletteFirst, mag::kPaletteAtEnd}) {
    SCOPED_TRACE(static_cast<int>(timing));
    Start(TestProfile());
    ASSERT_EQ(Decode(bytes, timing), mag::kGifDrawn);
    const auto& dac = vpc::Vga().dac;
    if (timing == mag::kPaletteBlack) {
      EXPECT_TRUE(std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; }));
    } else {
      EXPECT_TRUE(std::equal(dac.begin(), dac.end(), mag::Gif().PicturePalette.begin()));
    }
  }
}

TEST_F(Decoder, PlanarModeIsSetThroughTheSequencerAndCrtc) {
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);
  mag::SetPlanarMode();
  vpc::SetPortTrace(nullptr);
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const auto& a : trace) {
    // Reads and palette writes are left out, so that only the mode's own registers are compared.
    if (a.write && a.port != 0x3C8 && a.port != 0x3C9) writes.emplace_back(a.port, a.value);
  }
  // Order matters here. CRTC register 0x11 is first written with bit 7 clear, which unlocks
  // registers 0 to 7 for the writes to 0x06 and 0x07, and later with 0xAC, which locks them again.
  // The clock in 0x3C2 changes while the sequencer is held in reset, between its register 0 writes
  // of 1 and 3. Offset 0x40 in register 0x13 is 64 words, the 128 bytes of a line.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0x3C4, 0x04}, {0x3C5, 0x06}, {0x3C4, 0x00}, {0x3C5, 0x01}, {0x3C2, 0xE3}, {0x3C4, 0x00}, {0x3C5, 0x03},
      {0x3D4, 0x11}, {0x3D5, 0x0E}, {0x3D4, 0x06}, {0x3D5, 0x0D}, {0x3D4, 0x07}, {0x3D5, 0x3E}, {0x3D4, 0x09},
      {0x3D5, 0x41}, {0x3D4, 0x10}, {0x3D5, 0xEA}, {0x3D4, 0x11}, {0x3D5, 0xAC}, {0x3D4, 0x12}, {0x3D5, 0xDF},
      {0x3D4, 0x14}, {0x3D5, 0x00}, {0x3D4, 0x15}, {0x3D5, 0xE7}, {0x3D4, 0x16}, {0x3D5, 0x06}, {0x3D4, 0x17},
      {0x3D5, 0xE3}, {0x3D4, 0x13}, {0x3D5, 0x40}, {0x3C4, 0x02}, {0x3C5, 0x0F}};
  EXPECT_EQ(writes, expected);
  // 480 lines: retraces 60 times a second, not 70.
  const uint64_t f0 = vpc::Vga().frames;
  RunFor(1.0);
  EXPECT_NEAR(static_cast<double>(vpc::Vga().frames - f0), 59.7, 1.0);
}

// Picture display over an archive whose one item is the picture at offset 0.
class Display : public Decoder {
 protected:
  void Archive(const std::vector<uint8_t>& bytes) {
    std::ofstream(profile_.current_dir + "/ARCH.GIF", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const vpc::DosResult f = vpc::DosOpen("ARCH.GIF", vpc::OpenMode::kRead);
    ASSERT_TRUE(f.ok());
    // The handle stays open, since ShowPicture reads through it. Base 0 makes offset 0 the start
    // of the file.
    mag::Run().archive.program_file_handle = f.value;
    mag::Run().archive.base = 0;
    mag::Run().archive.shared_buffer_segment = buffer_;
  }
};

TEST_F(Display, ShowPictureHandsThePaletteToTheFades) {
  Archive(Picture(320, 240, Pattern(320, 240, 256)).Bytes());
  EXPECT_TRUE(mag::ShowPicture(0));
  EXPECT_TRUE(vpc::VgaUnchained());
  EXPECT_TRUE(std::equal(mag::Run().fade.base_palette.begin(), mag::Run().fade.base_palette.end(), mag::Gif().PicturePalette.begin()));
}

TEST_F(Display, KeysBeforeTheFadeEndItsWaitAndGoNoFurther) {
  mag::InstallTickHandler();
  Archive(Picture(320, 200, Pattern(320, 200, 256)).Bytes());
  // Two characters typed before the picture: the first ends the wait once
  // the picture is in, neither reaches whatever comes next.
  vpc::TypeCharacter('x');
  vpc::TypeCharacter('y');
  mag::Run().input.MouseState.leftDown = true;
  mag::ShowPictureAndWait(0);
  EXPECT_FALSE(vpc::KeyPressed());
  EXPECT_TRUE(mag::Run().input.MouseState.leftDown) << "the button flags are the menu's to clear";
  // Level 2 with step 0 is the resting state after a fade out: the DAC is black and no fade is
  // running.
  EXPECT_EQ(mag::Run().fade.level, 2);
  EXPECT_EQ(mag::Run().fade.step, 0);
  const auto& dac = vpc::Vga().dac;
  EXPECT_TRUE(std::all_of(dac.begin(), dac.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 0x13) << "the caller leaves the graphics mode";
}

TEST_F(Display, TheWaitLastsUntilAKey) {
  mag::InstallTickHandler();
  Archive(Picture(320, 200, Pattern(320, 200, 256)).Bytes());
  // A key 5 s in: by then the picture is in at full colour.
  static std::array<uint8_t, 768> shown;
  vpc::ScheduleEvent(vpc::Now() + 5 * vpc::kNsPerSecond, [] {
    // Copied before the key is typed, as the fade out that follows turns the DAC black. shown is
    // static because this lambda captures nothing.
    shown = vpc::Vga().dac;
    vpc::TypeCharacter(' ');
  });
  const int64_t start = vpc::Now();
  mag::ShowPictureAndWait(0);
  EXPECT_GE(vpc::Now() - start, 5 * vpc::kNsPerSecond);
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), mag::Gif().PicturePalette.begin()));
}

TEST_F(Display, NoGifReadsNothing) {
  Archive(Picture(320, 200, Pattern(320, 200, 256)).Bytes());
  mag::Run().Switches.NoGif = true;
  EXPECT_FALSE(mag::ShowPicture(0));
  // Seeking by 0 from the current place returns the file position; still 0, it shows that not even
  // the signature was read.
  EXPECT_EQ(vpc::DosSeek(mag::Run().archive.program_file_handle, 0, vpc::SeekFrom::kCurrent).value, 0);
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3);
}

TEST_F(Display, NoVesaSkipsThePicture) {
  vpc::Profile p = TestProfile();
  p.vesa = false;
  Start(p);
  // Must follow Start, which replaces the machine and the buffer that Archive hands over.
  Archive(Picture(640, 480, Pattern(640, 480, 256)).Bytes());
  EXPECT_FALSE(mag::ShowPicture(0));
  mag::ShowPictureAndWait(0);  // returns at once: no key is waiting
  EXPECT_EQ(vpc::PeekB(0x40, 0x49), 3);
}

TEST_F(Display, ABadPictureEndsWithFileReadError) {
  const auto good = Picture(320, 200, Pattern(320, 200, 256));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not a GIF", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"an unsupported size", [&] { auto g = good; g.width = 400; g.height = 300; return g.Bytes(); }()},
      {"damaged data", [&] { auto g = good; g.lzw.assign(100, 0xFF); return g.Bytes(); }()},
  };
  // The message as the exit routines see it.
  static std::string seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(TestProfile());
    Archive(c.bytes);
    seen.clear();
    // The message is copied while the program is ending, and seen is cleared for each case so that
    // an earlier one's text cannot pass.
    mag::AddExitRoutine([] { seen = mag::Run().exit_path.message; });
    // The damaged case fails at its first code: nine bits of 0xFF bytes make 511, not the clear
    // code 256.
    EXPECT_EQ(Ends([] { mag::ShowPicture(0); }), 1);
    EXPECT_EQ(seen, "File read error");
  }
}

}  // namespace
