// oplrender links the magazine's player without an issue: the constants of
// an issue with nothing in it.
#include "mag/shell/issue.h"

namespace mag {

const uint8_t MainMenu[kMenuRecordSize] = {};
const std::string_view IssueStem = "OPL";
const std::string_view ContactAddress = "";
const int32_t FormPicture = 0;
const int32_t IntroEndPicture = 0;
const int32_t ClosingPicture = 0;
const int32_t IntroData = 0;
const int32_t EffectsBank = 0;
const int32_t OptionsRecordOffset = 0;
const int32_t ArchiveLength = 0;
const int32_t SearchBlock[4] = {};
const uint8_t SectionIndex[4][kSectionEntries * kSectionEntrySize] = {};
const uint8_t ExitScreen[kExitScreenSize] = {};
const uint8_t ScrambleKey = 0;
const uint16_t KeyStreamStart = 0;
const uint8_t DefaultCopyMask = 0;
const uint16_t BankLengthMask = 0;

}  // namespace mag
