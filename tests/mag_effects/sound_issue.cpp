/*
 * Defines the issue's constants for the sound tests: the effects bank's place and the archive
 * length come from sound_test, and the pictures, menus and indexes are zero. The header comes
 * first because a const is local to its file unless declared extern.
 */
#include "mag/shell/issue.h"
#include "sound_issue.h"

namespace mag {

const uint8_t MainMenu[kMenuRecordSize] = {};
const std::string_view IssueStem = "ZTG-S";
const std::string_view ContactAddress = "tests@ztg.invalid";
const int32_t FormPicture = 0;
const int32_t IntroEndPicture = 0;
const int32_t ClosingPicture = 0;
const int32_t IntroData = 0;
const int32_t EffectsBank = sound_test::kBankAt;
const int32_t OptionsRecordOffset = 0;
const int32_t ArchiveLength = sound_test::kArchiveLength;
const int32_t SearchBlock[4] = {};
const uint8_t SectionIndex[4][kSectionEntries * kSectionEntrySize] = {};
const uint8_t ExitScreen[kExitScreenSize] = {};
const uint8_t ScrambleKey = 0xA5;
const uint16_t KeyStreamStart = 0x1D0F;
const uint8_t DefaultCopyMask = 0x5C;
const uint16_t BankLengthMask = 0x3A7E;

}  // namespace mag
