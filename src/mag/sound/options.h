// The reader's options: the 7-byte record inside the program file, its
// factory copy, the options screen that F1 opens, the start of a tune by
// number and the "Rotate Music" hooks the player calls.
#pragma once
#include <array>
#include <cstdint>

namespace mag {

inline constexpr int kOptionRows = 9;

// The options held in memory. TextBrightness and TextFont are the text
// screen's own (fade.h, font.h); the record carries them too.
struct OptionsState {
  uint8_t MusicVolume = 12;    // 0..16
  uint8_t EffectsVolume = 12;  // 0..16
  uint8_t TuneNumber = 0;      // 0..12
  bool RotateMusic = false;
  bool MouseSupport = false;
  // Not persisted: the row selected on the options screen (kept between
  // openings) and a rotation waiting for its fade to end.
  int currentRow = 1;
  bool RotatePending = false;
  // The tune whose name the options screen shows.
  uint8_t drawnTune = 0;
};

// An article the options screen can print: its text, rows and length.
struct ArticleContext {
  const uint8_t* text = nullptr;
  int32_t rows = 0;
  int32_t length = 0;
};

void LoadOptions();
void RestoreDefaultOptions();
void SaveOptions();
// Runs the options screen until the reader leaves it; article is nullptr
// when it was opened from a menu. Leaves the palette faded out.
void OptionsScreen(const ArticleContext* article);
// 0..12 starts that tune, 255 the tune of TuneNumber; nothing with NOMUSIC.
void StartTune(unsigned n);

// The screen's template: 80 x 25 (character, attribute) cells.
inline constexpr int kTemplateSize = 4000;
extern const std::array<uint8_t, kTemplateSize> OptionsTemplate;

}  // namespace mag
