// Byte layout of a menu record and the codes of the entry kinds.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mag/shell/issue.h"

namespace mag {

enum class EntryKind : int16_t {
  SubMenu = 0,
  Article = 1,
  PlainArticle = 2,
  IndexedArticle = 3,
  SearchEntry = 4,
  VoteForm = 5,
  Quiz = 6,
  EmbeddedProgram = 7,
  PasswordGame = 8,
  LockedSubMenu = 9,
  AppForm = 10,
  FrmForm = 11,
  KeyedArticle = 12,
  BackEntry = 13,
};
// The second code that also means BackEntry.
inline constexpr int16_t kBackEntryAltCode = 127;

// The kind's name as written in manifests and listings; empty for a code
// that opens nothing.
std::string_view EntryKindName(int16_t code);
std::optional<EntryKind> EntryKindFromName(std::string_view name);

inline constexpr int kMaxEntries = 32;
inline constexpr int kMaxLeftEntries = 9;
inline constexpr int kMaxRightEntries = 23;
inline constexpr int kMinEntryWidth = 5;
inline constexpr int kMaxMenuScreenSize = 4000;

// Field offsets within the 871-byte record.
inline constexpr int kMenuOffsetField = 14;
inline constexpr int kMenuPictureBeforeField = 146;
inline constexpr int kMenuPictureAfterField = 278;
inline constexpr int kMenuReservedField = 410;
inline constexpr int kMenuLengthField = 674;
inline constexpr int kMenuKindField = 806;
inline constexpr int kMenuNoExportField = 870;

struct MenuRecord {
  int16_t LeftCount = 0;
  int16_t RightCount = 0;
  int16_t FirstRow = 0;
  int16_t LeftX = 0;
  int16_t LeftWidth = 0;
  int16_t RightX = 0;
  int16_t RightWidth = 0;
  std::array<int32_t, kMaxEntries + 1> Offset{};         // [0] the menu screen
  std::array<int32_t, kMaxEntries + 1> PictureBefore{};  // 0 = none; [0] unused
  std::array<int32_t, kMaxEntries + 1> PictureAfter{};
  std::array<int32_t, kMaxEntries + 1> Length{};         // [0] the menu screen
  std::array<int16_t, kMaxEntries + 1> Kind{};           // [1..32]; [0] unused
  uint8_t NoExport = 0;
};

// Plain record bytes; the reserved area is written as zeros.
void EncodeMenuRecord(const MenuRecord& r, std::span<uint8_t, kMenuRecordSize> out);
// Refuses an input shorter than 871 bytes. Field values are not judged here.
std::optional<MenuRecord> DecodeMenuRecord(std::span<const uint8_t> in);

}  // namespace mag
