// The reader program's issue constants: blocks the issue builder fills in
// its copy of the program (see issue_block.h). The scalars are read from
// their block once at start-up, through a pointer the compiler cannot see
// through, so that what the builder wrote is what the program uses.
#include <string_view>

#include "issue_block.h"
#include "mag/shell/issue.h"

namespace issue_block {

// Of external linkage, so that it is one object in the file and nothing
// else (debugging data included) holds a copy of its first value.
extern const Scalars kReaderScalars;
[[gnu::used]] const Scalars kReaderScalars = {ZTG_BLOCK_MARK_SCALARS, {}, {}, 0, 0, 0, 0, 0, 0, 0,
                                             {0, 0, 0, 0}, 0, 0, 0, 0, {0, 0}};

}  // namespace issue_block

namespace {

const issue_block::Scalars& Block() {
  const issue_block::Scalars* volatile p = &issue_block::kReaderScalars;
  return *p;
}

std::string_view Text(const char* s, int size) {
  int n = 0;
  while (n < size && s[n]) ++n;
  return {s, static_cast<size_t>(n)};
}

}  // namespace

namespace mag {

[[gnu::used]] const uint8_t MainMenu[kMenuRecordSize] = ZTG_BLOCK_MARK_MAIN_MENU;
[[gnu::used]] const uint8_t SectionIndex[4][kSectionEntries * kSectionEntrySize] = {ZTG_BLOCK_MARK_SECTIONS};
[[gnu::used]] const uint8_t ExitScreen[kExitScreenSize] = ZTG_BLOCK_MARK_EXIT_SCREEN;

const std::string_view IssueStem = Text(Block().stem, issue_block::kStemSize);
const std::string_view ContactAddress = Text(Block().contact, issue_block::kContactSize);
const int32_t FormPicture = Block().form_picture;
const int32_t IntroEndPicture = Block().intro_end_picture;
const int32_t ClosingPicture = Block().closing_picture;
const int32_t IntroData = Block().intro_data;
const int32_t EffectsBank = Block().effects_bank;
const int32_t OptionsRecordOffset = Block().options_record_offset;
const int32_t ArchiveLength = Block().archive_length;
const int32_t SearchBlock[4] = {Block().search_block[0], Block().search_block[1], Block().search_block[2],
                                Block().search_block[3]};
const uint8_t ScrambleKey = Block().scramble_key;
const uint16_t KeyStreamStart = Block().key_stream_start;
const uint8_t DefaultCopyMask = Block().default_copy_mask;
const uint16_t BankLengthMask = Block().bank_length_mask;

}  // namespace mag
