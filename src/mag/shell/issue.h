// The constants of one issue, compiled into its executable. The issue
// builder (tools/mkissue) writes their definitions from the issue's
// manifest; the magazine code only declares them.
#pragma once
#include <cstdint>
#include <string_view>

namespace mag {

inline constexpr int kMenuRecordSize = 871;
inline constexpr int kSectionEntrySize = 15;
inline constexpr int kSectionEntries = 8;
inline constexpr int kExitScreenRows = 62;
inline constexpr int kExitScreenSize = kExitScreenRows * 160;

// The main menu's record, in its archive layout but plain (not scrambled).
extern const uint8_t MainMenu[kMenuRecordSize];
// Short name of the issue, at most 8 characters ("ZTG-25").
extern const std::string_view IssueStem;
// Address printed after "Send comments to ".
extern const std::string_view ContactAddress;
// Archive offsets of well-known items.
extern const int32_t FormPicture;
extern const int32_t IntroEndPicture;
extern const int32_t ClosingPicture;
extern const int32_t IntroData;
extern const int32_t EffectsBank;
extern const int32_t OptionsRecordOffset;
// Size of the archive at the end of the program file.
extern const int32_t ArchiveLength;
// The four searchable text blocks and the section tables of the four long
// indexed articles, each 8 entries of 15 bytes in their archive layout.
extern const int32_t SearchBlock[4];
extern const uint8_t SectionIndex[4][kSectionEntries * kSectionEntrySize];
// The credits screen shown through the article viewer before the closing
// lines: 62 rows of 80 (character, attribute) cells.
extern const uint8_t ExitScreen[kExitScreenSize];
// Settings of the issue's encodings: XOR key of scrambled items, start value
// of the keyed-article key stream, mask of the options record's default
// copy, mask of the effects bank's length fields.
extern const uint8_t ScrambleKey;
extern const uint16_t KeyStreamStart;
extern const uint8_t DefaultCopyMask;
extern const uint16_t BankLengthMask;

}  // namespace mag
