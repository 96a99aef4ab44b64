// The byte layouts the builder writes and the magazine reads.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "mag/menu/keyed_layout.h"
#include "mag/menu/menu_layout.h"
#include "mag/pages/page_layout.h"
#include "mag/shell/archive_layout.h"
#include "mag/sound/bank_layout.h"
#include "mag/sound/options_layout.h"

namespace {

// The step of 7 is odd, so all 256 byte values appear before the pattern repeats, and neighbouring
// bytes differ; a mask applied at the wrong place or skipped would show.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

TEST(Scrambling, PiecesOfAnySplitEqualTheWhole) {
  const std::vector<uint8_t> plain = Ramp(1000);
  std::vector<uint8_t> whole = plain;
  mag::XorScramble(whole, 0x5A);
  // The mask must not depend on a byte's position, so scrambling two pieces separately has to
  // match one pass. Splits 0 and 1000 leave one piece empty, which must be accepted and change
  // nothing.
  for (size_t split : {size_t(0), size_t(1), size_t(159), size_t(500), size_t(999), size_t(1000)}) {
    std::vector<uint8_t> pieces = plain;
    mag::XorScramble(std::span(pieces).first(split), 0x5A);
    mag::XorScramble(std::span(pieces).subspan(split), 0x5A);
    EXPECT_EQ(pieces, whole) << "split at " << split;
  }
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(whole[i], plain[i] ^ 0x5A);
  // XOR with the same value is its own inverse, so a second pass gives the plain bytes back.
  mag::XorScramble(whole, 0x5A);
  EXPECT_EQ(whole, plain);
}

TEST(SectionEntry, LayoutAndRefusals) {
  // One length byte, twelve bytes of label room and a 16-bit offset, low byte first: 1 + 12 + 2 =
  // 15. The six characters of "JAN 93" end at byte 6, and byte 7 begins the zero padding.
  std::array<uint8_t, 15> b{};
  mag::EncodeSectionEntry({"JAN 93", 0x1234}, b);
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 7), "JAN 93");
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(b[13], 0x34);
  EXPECT_EQ(b[14], 0x12);
  auto e = mag::DecodeSectionEntry(b);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->label, "JAN 93");
  EXPECT_EQ(e->offset, 0x1234);
  // A length of 13 would run past the twelve label bytes into the offset at byte 13, so the entry
  // is refused.
  b[0] = 13;
  EXPECT_FALSE(mag::DecodeSectionEntry(b));
  EXPECT_FALSE(mag::DecodeSectionEntry(std::span(b).first(14)));
}

TEST(SectionEntry, LabelOfAPositionIsTheSectionHoldingIt) {
  mag::SectionTable t;
  // Entries not in use carry an empty label at 800. They close the last real section: B holds 320
  // to 799, and position 800 already finds no label.
  for (auto& e : t) e = {"", 800};
  t[0] = {"A", 0};
  t[1] = {"B", 320};
  EXPECT_EQ(mag::SectionLabelAt(t, 0), "A");
  EXPECT_EQ(mag::SectionLabelAt(t, 319), "A");
  EXPECT_EQ(mag::SectionLabelAt(t, 320), "B");
  EXPECT_EQ(mag::SectionLabelAt(t, 799), "B");
  EXPECT_EQ(mag::SectionLabelAt(t, 800), "");
}

TEST(MenuRecord, FieldsSitAtTheirOffsetsAndRoundTrip) {
  mag::MenuRecord r;
  r.LeftCount = 9;
  r.RightCount = 23;
  r.FirstRow = 12;
  r.LeftX = 7;
  r.LeftWidth = 30;
  r.RightX = 52;
  r.RightWidth = 26;
  // The top byte tells the arrays apart and the low byte carries the index, so Offset[3] is
  // 0x01000003 and PictureBefore[3] is 0x02000003. A swapped array or a shifted element cannot
  // pass. Kind starts at 1 because the record has no room for Kind[0].
  for (int i = 0; i <= 32; ++i) {
    r.Offset[size_t(i)] = 0x01000000 + i;
    r.PictureBefore[size_t(i)] = 0x02000000 + i;
    r.PictureAfter[size_t(i)] = 0x03000000 + i;
    r.Length[size_t(i)] = -1 - i;
    if (i > 0) r.Kind[size_t(i)] = int16_t(i % 14);
  }
  r.NoExport = 1;
  std::array<uint8_t, mag::kMenuRecordSize> b;
  // A non-zero fill proves that the encoder itself clears the reserved bytes, instead of leaving
  // what the buffer held.
  b.fill(0xEE);
  mag::EncodeMenuRecord(r, b);
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[2], 23);
  // Seven 16-bit fields fill bytes 0 to 13. Each 33-element array of 32-bit values then takes 132
  // bytes, giving starts of 14, 146 and 278, and the reserved area begins at 410. Length runs from
  // 674 to 805, and the 32 stored kinds from 806 to 869.
  EXPECT_EQ(b[12], 26);
  EXPECT_EQ(b[14], 0x00);  // Offset[0] little-endian
  EXPECT_EQ(b[17], 0x01);
  EXPECT_EQ(b[146 + 4 * 3], 3);     // PictureBefore[3]
  EXPECT_EQ(b[278 + 4 * 32], 32);   // PictureAfter[32]
  for (int i = 410; i < 674; ++i) ASSERT_EQ(b[size_t(i)], 0) << "reserved byte " << i;
  EXPECT_EQ(b[674], 0xFF);          // Length[0] = -1
  EXPECT_EQ(b[806], 1);             // Kind[1]
  EXPECT_EQ(b[806 + 2 * 31], 32 % 14);  // Kind[32]
  EXPECT_EQ(b[870], 1);
  auto d = mag::DecodeMenuRecord(b);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->RightWidth, 26);
  EXPECT_EQ(d->Offset, r.Offset);
  EXPECT_EQ(d->PictureBefore, r.PictureBefore);
  EXPECT_EQ(d->PictureAfter, r.PictureAfter);
  EXPECT_EQ(d->Length, r.Length);
  // Whole arrays are compared, so the unstored Kind[0] must come back with its default value.
  EXPECT_EQ(d->Kind, r.Kind);
  EXPECT_EQ(d->NoExport, 1);
  EXPECT_FALSE(mag::DecodeMenuRecord(std::span(b).first(870)));
}

TEST(EntryKind, NamesAndCodes) {
  const char* names[] = {"SubMenu", "Article", "PlainArticle", "IndexedArticle", "SearchEntry",
                         "VoteForm", "Quiz", "EmbeddedProgram", "PasswordGame", "LockedSubMenu",
                         "AppForm", "FrmForm", "KeyedArticle", "BackEntry"};
  // Names and codes are checked in both directions, so the order of this list fixes the stored
  // numbers.
  for (int16_t c = 0; c <= 13; ++c) {
    EXPECT_EQ(mag::EntryKindName(c), names[c]);
    EXPECT_EQ(int(*mag::EntryKindFromName(names[c])), c);
  }
  // Code 127 is a second code for BackEntry beside 13. Code 14 yields an empty name, and lookup by
  // name is case-sensitive.
  EXPECT_EQ(mag::EntryKindName(127), "BackEntry");
  EXPECT_EQ(mag::EntryKindName(14), "");
  EXPECT_FALSE(mag::EntryKindFromName("article"));
}

// The table by its definition: k * 256 shifted 8 times with 1021h.
uint16_t TableByDefinition(int k) {
  // For k = 1 the value starts as 0x0100 and reaches 0x8000 after seven shifts; the eighth drops
  // the top bit and XORs in 0x1021, which is the table's entry 1. The casts to 16 bits discard the
  // bit shifted out.
  uint16_t c = uint16_t(k << 8);
  for (int i = 0; i < 8; ++i) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
  return c;
}

TEST(KeyStream, TableIsTheCcittTable) {
  EXPECT_EQ(mag::KeyStreamTable(1), 0x1021);
  EXPECT_EQ(mag::KeyStreamTable(255), 0x1EF0);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(mag::KeyStreamTable(uint8_t(k)), TableByDefinition(k));
}

TEST(KeyStream, OneCharacterKeyAlternatesLengthByteAndCharacter) {
  const uint16_t start = 0x1D0F;
  // The data is all zero, so after masking each byte equals the key stream byte itself.
  std::vector<uint8_t> item(160 + 9, 0);
  mag::ApplyKeyStream(item, "Q", start);
  // By hand: warm-up mixes 1 then 'Q'; each masked byte mixes 1, 'Q', 1, ...
  uint16_t c = start;
  // The high byte of the running value selects the table entry; the low byte moves up and the next
  // key byte is mixed in.
  auto step = [&](uint8_t s) { c = uint16_t((c << 8) ^ TableByDefinition(c >> 8) ^ s); };
  // The key is mixed as its length followed by its characters. One full round passes before any
  // output is taken, so the first masked byte already depends on the whole key.
  step(1);
  step('Q');
  for (int p = 0; p < 9; ++p) {
    step(p % 2 == 0 ? 1 : 'Q');
    EXPECT_EQ(item[160 + size_t(p)], c & 0xFF) << "byte " << 160 + p;
  }
  for (int p = 0; p < 160; ++p) ASSERT_EQ(item[size_t(p)], 0) << "title row byte " << p;
}

TEST(KeyStream, MaskingTwiceRestoresAndAnotherKeyGarbles) {
  const std::vector<uint8_t> plain = Ramp(4000);
  std::vector<uint8_t> masked = plain;
  mag::ApplyKeyStream(masked, "open sesame", 0x1D0F);
  EXPECT_NE(masked, plain);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 160, masked.begin()));
  std::vector<uint8_t> wrong = masked;
  // Only the case of the last letter differs, so every key character must count exactly.
  mag::ApplyKeyStream(wrong, "open sesamE", 0x1D0F);
  EXPECT_NE(wrong, plain);
  mag::ApplyKeyStream(masked, "open sesame", 0x1D0F);
  EXPECT_EQ(masked, plain);
}

TEST(OptionsRecord, DefaultCopyByTheFormulas) {
  const std::array<uint8_t, 7> plain = {12, 9, 3, 1, 0, 6, 2};
  const uint8_t m = 0xA5;
  const auto s = mag::ScrambleDefaultCopy(plain, m);
  // Byte 0 has no predecessor and takes plain byte 6 instead: 12 ^ 0xA5 ^ 2 = 0xAB. The later
  // bytes chain on the scrambled byte before them, so byte 1 becomes 9 ^ 0xA5 ^ 0xAB = 0x07.
  EXPECT_EQ(s[0], 12 ^ m ^ 2);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(s[size_t(i)], plain[size_t(i)] ^ m ^ s[size_t(i) - 1]);
  // Unscrambling runs from byte 6 down to 0: byte 0 uses the restored byte 6.
  std::array<uint8_t, 7> u = s;
  mag::UnscrambleDefaultCopy(u, m);
  EXPECT_EQ(u, plain);
  std::array<uint8_t, 7> upward = s;  // the wrong order gives other bytes
  // Going upward, byte 0 meets byte 6 while it is still scrambled as 0xA4, and 0xAB ^ 0xA5 ^ 0xA4
  // gives 0xAA instead of 12.
  for (int i = 0; i < 7; ++i) upward[size_t(i)] ^= m ^ upward[size_t((i + 6) % 7)];
  EXPECT_NE(upward, plain);
}

TEST(OptionsRecord, SwitchesAreNormalisedWhenRead) {
  // Bytes 3 and 4 are switches: any non-zero value reads as true and is written back as 1, so 7
  // and 200 do not survive the round trip. The other five bytes do.
  const uint8_t b[7] = {16, 0, 12, 7, 200, 15, 11};
  auto r = mag::DecodeOptionsRecord(b);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->RotateMusic);
  EXPECT_TRUE(r->MouseSupport);
  std::array<uint8_t, 7> out{};
  mag::EncodeOptionsRecord(*r, out);
  EXPECT_EQ(out, (std::array<uint8_t, 7>{16, 0, 12, 1, 1, 15, 11}));
  EXPECT_FALSE(mag::DecodeOptionsRecord(std::span(b, 6)));
}

TEST(EffectsBank, LengthsDecodeWithR16) {
  EXPECT_EQ(mag::R16(0x12345678u), 0x56781234u);
  // L = 12345h, K = 3C96h: L ^ 3C963C96h = 3C971FD3h, swapped 1FD33C97h.
  EXPECT_EQ(mag::EncodeBankLength(0x12345, 0, 0x3C96), 0x1FD33C97u);
  // The entry's position is XORed in after the halves are swapped, so 0x10 changes only the low
  // byte, from 97h to 87h.
  EXPECT_EQ(mag::EncodeBankLength(0x12345, 0x10, 0x3C96), 0x1FD33C87u);
  EXPECT_EQ(mag::DecodeBankLength(0x1FD33C87u, 0x10, 0x3C96), 0x12345);

  std::vector<std::vector<uint8_t>> fx;
  // Effect n is 3n bytes of value n, so both the length and the first byte identify it.
  for (int n = 1; n <= 10; ++n) fx.push_back(std::vector<uint8_t>(size_t(n * 3), uint8_t(n)));
  const auto bank = mag::EncodeEffectsBank(fx, 0x3C96);
  // The second entry's length bytes lie at p = 4 + 3.
  const uint32_t stored = uint32_t(bank[7]) | uint32_t(bank[8]) << 8 | uint32_t(bank[9]) << 16 | uint32_t(bank[10]) << 24;
  // Decoding reverses the steps in order: remove position 7, swap the halves, then remove the mask
  // from both. The result is 6, the second effect's length.
  EXPECT_EQ(mag::R16(stored ^ 7u) ^ 0x3C963C96u, 6u);
  auto d = mag::DecodeEffectsBank(bank, 0x3C96);
  ASSERT_TRUE(d);
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ((*d)[size_t(n)].length, 3 * (n + 1));
    EXPECT_EQ(bank[(*d)[size_t(n)].start], n + 1);
  }
}

TEST(EffectsBank, DecodingRefusesShortBanksAndEmptyEffects) {
  std::vector<std::vector<uint8_t>> fx(10, std::vector<uint8_t>(5, 1));
  auto bank = mag::EncodeEffectsBank(fx, 0x1234);
  EXPECT_TRUE(mag::DecodeEffectsBank(bank, 0x1234));
  EXPECT_FALSE(mag::DecodeEffectsBank(std::span(bank).first(bank.size() - 1), 0x1234));
  // The masks differ by one bit in each half, so a length of 5 decodes as 5 ^ 0x00010001 = 65540,
  // far beyond ten entries of 9 bytes.
  EXPECT_FALSE(mag::DecodeEffectsBank(bank, 0x1235));  // wrong mask: lengths out of range
  fx[4].clear();
  // The encoder still writes the empty effect; a single zero length makes the decoder refuse the
  // whole bank.
  EXPECT_FALSE(mag::DecodeEffectsBank(mag::EncodeEffectsBank(fx, 0x1234), 0x1234));
}

TEST(PageHeaders, QuizAndVoteLayouts) {
  mag::QuizHeader q;
  q.rows = 175;
  q.boxColumn = 7;
  // The arrays count from 1 and element 0 is not stored: box row i lies at 4 + 2 * (i - 1), so row
  // 40 is at 82.
  for (int i = 1; i <= 40; ++i) q.boxRow[size_t(i)] = int16_t(100 + i);
  for (int i = 1; i <= 10; ++i) q.questionOffset[size_t(i)] = int16_t(-i), q.correct[size_t(i)] = int16_t(1 + i % 4);
  std::array<uint8_t, mag::kQuizHeaderSize> qb{};
  mag::EncodeQuizHeader(q, qb);
  EXPECT_EQ(qb[0], 175);
  EXPECT_EQ(qb[4], 101);      // box row 1
  EXPECT_EQ(qb[82], 140);     // box row 40
  EXPECT_EQ(qb[84], 0xFF);    // question offset 1 = -1
  EXPECT_EQ(qb[104], 2);      // correct 1
  auto qd = mag::DecodeQuizHeader(qb);
  ASSERT_TRUE(qd);
  EXPECT_EQ(qd->boxRow, q.boxRow);
  EXPECT_EQ(qd->questionOffset, q.questionOffset);
  EXPECT_EQ(qd->correct, q.correct);
  EXPECT_FALSE(mag::DecodeQuizHeader(std::span(qb).first(123)));

  mag::VoteHeader v;
  v.rows = 197;
  v.boxColumn = 4;
  v.groupCount = 10;
  for (int i = 1; i <= 100; ++i) v.boxRow[size_t(i)] = int16_t(i + 1);
  for (int g = 1; g <= 10; ++g) v.groupEnd[size_t(g)] = int16_t(10 * g);
  std::array<uint8_t, mag::kVoteHeaderSize> vb{};
  mag::EncodeVoteHeader(v, vb);
  EXPECT_EQ(vb[4], 10);
  EXPECT_EQ(vb[6], 2);       // box row 1
  EXPECT_EQ(vb[204], 101);   // box row 100
  // Unlike the box rows, the group ends are stored from element 0, so group end g lies at 206 + 2
  // * g.
  EXPECT_EQ(vb[206], 0);     // group end 0
  EXPECT_EQ(vb[226], 100);   // group end 10
  auto vd = mag::DecodeVoteHeader(vb);
  ASSERT_TRUE(vd);
  EXPECT_EQ(vd->boxRow, v.boxRow);
  EXPECT_EQ(vd->groupEnd, v.groupEnd);
  EXPECT_FALSE(mag::DecodeVoteHeader(std::span(vb).first(227)));
}

}  // namespace
