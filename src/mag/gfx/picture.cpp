#include "mag/gfx/picture.h"

#include <algorithm>

#include "mag/gfx/gif.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"

namespace mag {
namespace {

void FadeUntilDone() {
  while (FadeStep != 0) ApplyFade(FadeLevel);
}

}  // namespace

bool ShowPicture(int32_t offset) {
  if (Switches.NoGif) return false;
  SeekArchive(offset);
  const uint8_t status = DecodeGif(ProgramFile, {SharedBufferSegment, 0}, kPaletteBlack);
  if (status != kGifDrawn && status != kGifNoVesa) ArchiveReadFailed();
  std::copy(Gif().PicturePalette.begin(), Gif().PicturePalette.end(), BasePalette.begin());
  return status == kGifDrawn;
}

void ShowPictureAndWait(int32_t offset) {
  if (!ShowPicture(offset)) return;
  FadeLevel = 2;
  FadeStep = 2;
  FadeUntilDone();
  WriteBasePalette();
  // The button flags stay set: the menu and the viewer clear them.
  while (!vpc::KeyPressed() && !MouseState.leftDown && !MouseState.rightDown) vpc::Hlt();
  while (vpc::KeyPressed()) vpc::ReadKey();
  FadeStep = -2;
  FadeUntilDone();
  BlackPalette();
}

}  // namespace mag
