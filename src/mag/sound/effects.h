// The sound front end: the start-up of the card and the effects, the ten
// effects of the bank in extended memory, the two volumes applied to the
// card's mixer, and the shutdown at the end of the run.
#pragma once
#include <cstdint>

#include "mag/sound/bank_layout.h"
#include "mag/sound/blaster.h"
#include "mag/sound/volumes.h"

namespace mag {


// The volumes come from the run's options (Run().options), which the
// options code loads and edits; it calls ApplyVolumes after a change.
struct SoundLayerState {
  bool SoundCardPresent = false;
  bool EffectsReady = false;
  SoundRecord slots[10];
  bool loaded[10] = {};
  uint8_t savedFm = 0, savedVoice = 0;
};

// The effects-volume level on the card for an EffectsVolume.
uint8_t EffectsLevel(uint8_t effectsVolume);

void SoundLayerInit();
void SoundStartup();
void LoadEffectsBank();
void PlayEffect(int n);
bool EffectPlaying(int n);
void StopEffect(int n);
void SoundShutdown();

}  // namespace mag
