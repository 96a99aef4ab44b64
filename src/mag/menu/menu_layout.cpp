/*
 * Converts a menu record between its packed little-endian bytes and the MenuRecord struct, and
 * entry kind codes to names and back. Encoder and decoder walk the same offsets byte by byte, so
 * host byte order and struct padding play no part. A field moved in one must move in the other.
 */
#include "mag/menu/menu_layout.h"

namespace mag {
namespace {

// A name's position is its EntryKind code. The lookups below use 13 as the last index and must
// change when a kind is added.
constexpr std::string_view kKindNames[] = {
    "SubMenu",         "Article",      "PlainArticle",  "IndexedArticle", "SearchEntry",
    "VoteForm",        "Quiz",         "EmbeddedProgram", "PasswordGame", "LockedSubMenu",
    "AppForm",         "FrmForm",      "KeyedArticle",  "BackEntry",
};

void Put16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(uint16_t(v) & 0xFF);
  p[1] = uint8_t(uint16_t(v) >> 8);
}
void Put32(uint8_t* p, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
int16_t Get16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
int32_t Get32(const uint8_t* p) {
  // Widening each byte to uint32_t first keeps a top byte of 0x80 or more from overflowing a
  // signed shift.
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                 (uint32_t(p[3]) << 24));
}

}  // namespace

std::string_view EntryKindName(int16_t code) {
  if (code >= 0 && code <= 13) return kKindNames[code];
  // Code 127 also gives "BackEntry", which EntryKindFromName turns into 13, so a trip through the
  // name does not keep 127.
  if (code == kBackEntryAltCode) return kKindNames[13];
  return {};
}

std::optional<EntryKind> EntryKindFromName(std::string_view name) {
  for (int i = 0; i <= 13; ++i)
    if (kKindNames[i] == name) return EntryKind(i);
  return std::nullopt;
}

void EncodeMenuRecord(const MenuRecord& r, std::span<uint8_t, kMenuRecordSize> out) {
  uint8_t* p = out.data();
  // Bytes 410 to 673 get no Put call; this clearing is what makes them zero.
  for (auto& b : out) b = 0;
  Put16(p + 0, r.LeftCount);
  Put16(p + 2, r.RightCount);
  Put16(p + 4, r.FirstRow);
  Put16(p + 6, r.LeftX);
  Put16(p + 8, r.LeftWidth);
  Put16(p + 10, r.RightX);
  Put16(p + 12, r.RightWidth);
  for (int i = 0; i <= kMaxEntries; ++i) {
    Put32(p + kMenuOffsetField + 4 * i, r.Offset[i]);
    Put32(p + kMenuPictureBeforeField + 4 * i, r.PictureBefore[i]);
    Put32(p + kMenuPictureAfterField + 4 * i, r.PictureAfter[i]);
    Put32(p + kMenuLengthField + 4 * i, r.Length[i]);
  }
  // Kind[0] has no place in the record: Kind[1] sits at 806 and Kind[32] at 868, right before
  // NoExport at 870.
  for (int i = 1; i <= kMaxEntries; ++i) Put16(p + kMenuKindField + 2 * (i - 1), r.Kind[i]);
  p[kMenuNoExportField] = r.NoExport;
}

std::optional<MenuRecord> DecodeMenuRecord(std::span<const uint8_t> in) {
  if (in.size() < size_t(kMenuRecordSize)) return std::nullopt;
  const uint8_t* p = in.data();
  MenuRecord r;
  r.LeftCount = Get16(p + 0);
  r.RightCount = Get16(p + 2);
  r.FirstRow = Get16(p + 4);
  r.LeftX = Get16(p + 6);
  r.LeftWidth = Get16(p + 8);
  r.RightX = Get16(p + 10);
  r.RightWidth = Get16(p + 12);
  for (int i = 0; i <= kMaxEntries; ++i) {
    r.Offset[i] = Get32(p + kMenuOffsetField + 4 * i);
    r.PictureBefore[i] = Get32(p + kMenuPictureBeforeField + 4 * i);
    r.PictureAfter[i] = Get32(p + kMenuPictureAfterField + 4 * i);
    r.Length[i] = Get32(p + kMenuLengthField + 4 * i);
  }
  for (int i = 1; i <= kMaxEntries; ++i) r.Kind[i] = Get16(p + kMenuKindField + 2 * (i - 1));
  r.NoExport = p[kMenuNoExportField];
  return r;
}

}  // namespace mag
