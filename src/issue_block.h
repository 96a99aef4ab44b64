// The issue constants of the reader program: the program the issue builder
// copies into an issue's folder. Instead of compiling an issue's constants
// in, the reader carries four blocks of the same sizes whose first bytes
// are marks; the builder finds each mark once in the copy and writes the
// issue's values over the block, then appends the archive. The program
// file keeps its layout: the executable image with its constants, then the
// archive, its size the constant ArchiveLength.
#pragma once
#include <cstdint>

#include "mag/shell/issue.h"

namespace issue_block {

inline constexpr int kMarkSize = 16;
// Each 15 characters and a NUL.
#define ZTG_BLOCK_MARK_SCALARS "ZTG issue block"
#define ZTG_BLOCK_MARK_MAIN_MENU "ZTG main menu.."
#define ZTG_BLOCK_MARK_SECTIONS "ZTG sections..."
#define ZTG_BLOCK_MARK_EXIT_SCREEN "ZTG exit screen"

inline constexpr int kStemSize = 16;
inline constexpr int kContactSize = 256;

// The scalars and texts, in host byte order; texts end in a NUL.
struct Scalars {
  char mark[kMarkSize];
  char stem[kStemSize];
  char contact[kContactSize];
  int32_t form_picture, intro_end_picture, closing_picture, intro_data;
  int32_t effects_bank, options_record_offset, archive_length;
  int32_t search_block[4];
  uint16_t key_stream_start, bank_length_mask;
  uint8_t scramble_key, default_copy_mask;
  uint8_t pad[2];
};

inline constexpr int kMainMenuSize = mag::kMenuRecordSize;
inline constexpr int kSectionsSize = 4 * mag::kSectionEntries * mag::kSectionEntrySize;
inline constexpr int kExitScreenSize = mag::kExitScreenSize;

}  // namespace issue_block
