// Malformed sources are refused with a BuildError, never read past their
// end: random and mutated inputs for the importers that read outside data.
#include <gtest/gtest.h>

#include <random>

#include "error.h"
#include "markup.h"
#include "picture.h"
#include "textart.h"

namespace {

// Only a BuildError counts as a refusal; another exception type leaves this function and fails the
// test. An input that is accepted passes too, provided the assertions inside f hold.
template <typename F>
void Survives(F f) {
  try {
    f();
  } catch (const mkissue::BuildError&) {
  }
}

TEST(Robustness, AnsiImportOfRandomEscapeSoup) {
  // Fixed seeds keep each run's inputs the same, so a failure can be repeated.
  std::mt19937 rng(1);
  const std::string pieces[] = {"\x1b[", "\x1b", "[", ";", "0", "1", "5", "7", "31", "44", "99", "9999", "m", "H",
                                "A", "B", "C", "D", "s", "u", "K", "2J", "?7h", "\r", "\n", "\t", "x", "\x1a", "SAUCE00",
                                "\x1b]", "\x07", "\x1b\\", std::string(1, '\0'), "38;5;", "58;2;", ":", "J", "1K",
                                std::string(80, 'w')};
  for (int n = 0; n < 3000; ++n) {
    std::string s;
    const int len = int(rng() % 40);
    for (int i = 0; i < len; ++i) s += pieces[rng() % std::size(pieces)];
    std::vector<uint8_t> b(s.begin(), s.end());
    // A quarter of the inputs are padded with one random byte value to the next multiple of 128,
    // so 200 bytes become 256. An exact multiple gains a full 128.
    if (rng() % 4 == 0) b.resize(b.size() + 128 - b.size() % 128, uint8_t(rng()));
    Survives([&] {
      const auto sc = mkissue::ImportAnsi(b, "f.ans");
      ASSERT_EQ(sc.cells.size() % 160, 0u);
    });
    Survives([&] { mkissue::ImportBin(b, "f.bin"); });
  }
}

TEST(Robustness, MarkupOfRandomLines) {
  std::mt19937 rng(2);
  // The lone bytes C3 and FF are broken UTF-8, and the 90-letter word is wider than a row. Listing
  // the newline three times makes lines end more often.
  const std::string pieces[] = {"# ", "## ", "> ", " ", "\t", "---", ".box", ".endbox", ".page", ".attr 1F", ".attr",
                                ".section X", "% c", "{", "{0C}", "{/}", "{{", "}", "word", "é", "\xc3", "\xff", "€",
                                std::string(90, 'w'), "\n", "\n", "\n"};
  for (int n = 0; n < 3000; ++n) {
    std::string s;
    const int len = int(rng() % 30);
    for (int i = 0; i < len; ++i) s += pieces[rng() % std::size(pieces)];
    Survives([&] {
      const auto r = mkissue::RenderMarkup(s, "f.txt");
      ASSERT_EQ(r.screen.cells.size() % 160, 0u);
      // Even an empty source, which a length of 0 produces, must give at least one row if it is
      // accepted.
      ASSERT_GE(r.screen.rows(), 1);
    });
  }
}

TEST(Robustness, GifReadingOfMutatedFiles) {
  std::mt19937 rng(3);
  mkissue::IndexedImage img;
  img.width = 320;
  img.height = 200;
  for (int i = 0; i < 16; ++i) img.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  for (int i = 0; i < 320 * 200; ++i) img.pixels.push_back(uint8_t((i / 7 + i / 320) % 16));
  const auto good = mkissue::EncodeGif(img);
  for (int n = 0; n < 400; ++n) {
    auto b = good;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position is below the current size, so a cut always removes something.
      const size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = uint8_t(rng()); break;
        case 1: b.resize(at); break;
        default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
      }
      // A cut at position 0 empties the file, and the next edit would then take a remainder by
      // zero.
      if (b.empty()) break;
    }
    Survives([&] {
      const auto d = mkissue::DecodeGifFile(b, "f.gif");
      ASSERT_EQ(d.pixels.size(), size_t(d.width) * size_t(d.height));
      // Damage may shrink the palette or alter pixel codes, yet an accepted picture must never
      // index past its palette.
      for (uint8_t p : d.pixels) ASSERT_LT(p, d.palette.size());
    });
  }
}

}  // namespace
