/*
 * Decodes an archive picture, copies its palette into the base palette and can then show it until
 * a key or button. The fade loops only apply the current level: they end when the fade step is
 * zeroed elsewhere, so a step must be set before each loop.
 */
#include "mag/gfx/picture.h"

#include <algorithm>

#include "mag/gfx/gif.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/run.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"

namespace mag {
namespace {

void FadeUntilDone() {
  while (Run().fade.step != 0) ApplyFade(Run().fade.level);
}

}  // namespace

bool ShowPicture(int32_t offset) {
  if (Run().Switches.NoGif) return false;
  SeekArchive(offset);
  const ArchiveState& archive = Run().archive;
  const uint8_t status = DecodeGif(archive.program_file_handle, {archive.shared_buffer_segment, 0}, kPaletteBlack);
  // Missing VESA is no read error: the palette is still copied and false returned, so
  // ShowPictureAndWait leaves without fading or waiting.
  if (status != kGifDrawn && status != kGifNoVesa) ArchiveReadFailed();
  std::copy(Gif().PicturePalette.begin(), Gif().PicturePalette.end(), Run().fade.base_palette.begin());
  return status == kGifDrawn;
}

void ShowPictureAndWait(int32_t offset) {
  if (!ShowPicture(offset)) return;
  Run().fade.level = 2;
  Run().fade.step = 2;
  FadeUntilDone();
  WriteBasePalette();
  // The button flags stay set: the menu and the viewer clear them.
  const MouseStateRecord& mouse = Run().input.MouseState;
  while (!vpc::KeyPressed() && !mouse.leftDown && !mouse.rightDown) vpc::Hlt();
  while (vpc::KeyPressed()) vpc::ReadKey();
  Run().fade.step = -2;
  FadeUntilDone();
  BlackPalette();
}

}  // namespace mag
