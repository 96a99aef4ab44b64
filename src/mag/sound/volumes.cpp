/*
 * Applies the music volume option to the FM player.
 */
#include "mag/sound/volumes.h"

#include "mag/shell/run.h"
#include "mag/sound/options.h"
#include "mag/sound/timer.h"
#include "mag/sound/tracker.h"

namespace mag {

bool SoundCardPresent() { return Run().sound.SoundCardPresent; }

void ApplyMusicVolumeWithoutCard() {
  const uint8_t v = Run().options.MusicVolume;
  SetMasterVolume(32u + 2u * v);
  Run().timer.MusicMuted = v == 0;
  // Muting only skips ticks, so notes already keyed on would go on sounding.
  if (Run().timer.MusicMuted && IsMusicPlaying()) ResetFmChip();
}

}  // namespace mag
