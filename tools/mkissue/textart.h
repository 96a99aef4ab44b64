// Text-mode screens from the formats authors draw them in: raw .BIN rows and
// ANSI art with its SAUCE record.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mag/screen/text.h"

namespace mkissue {

inline constexpr int kRowBytes = mag::kRowBytes;

// Whole rows of 80 (character, attribute) cells.
struct Screen {
  std::vector<uint8_t> cells;
  int rows() const { return int(cells.size() / kRowBytes); }
};

struct Sauce {
  bool present = false;
  uint8_t data_type = 0, file_type = 0;
  uint16_t tinfo1 = 0, tinfo2 = 0;
  uint8_t flags = 0;
  size_t content_size = 0;  // bytes before the comment block and the record
};
Sauce ReadSauce(const std::vector<uint8_t>& bytes);

// `file` names the source in errors.
Screen ImportBin(const std::vector<uint8_t>& bytes, const std::string& file);
// ANSI art as the PC's console shows it. Sequences that set no cell (modes,
// operating-system commands, attributes a VGA text screen cannot show) are
// skipped, one line per kind added to warnings; anything else not understood
// refuses the file, naming every place (up to ten) by row and column.
Screen ImportAnsi(const std::vector<uint8_t>& bytes, const std::string& file,
                  std::vector<std::string>* warnings = nullptr);

// Largest source file read whole: far above any screen, article or picture
// an issue can hold, far below what would cost real memory.
inline constexpr uint64_t kMaxSourceBytes = 16u << 20;

// A source read whole: a regular file (not a directory, FIFO or device) of at
// most limit bytes, checked before it is read. Fails naming shownAs and the
// cause; tooBig, when given, words the refusal of a file of that size.
std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& shownAs,
                                   uint64_t limit = kMaxSourceBytes,
                                   const std::function<std::string(uint64_t)>& tooBig = {});

}  // namespace mkissue
