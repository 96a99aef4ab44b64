// The two volume options applied to the hardware. Without a sound card the
// music volume goes to the player's master volume; with one, to the card's
// mixer together with the effects volume.
#pragma once

namespace mag {

// A Sound Blaster was found and initialised at start-up.
bool SoundCardPresent();

// The card's mixer (26h music, 04h effects) with a card; the player's
// master volume without one. Defined with the sound front end.
void ApplyVolumes();

// The music side without a card: master volume 32 + 2 x MusicVolume, and
// the player muted (its tick skipped, the chip silenced) at volume 0.
void ApplyMusicVolumeWithoutCard();

}  // namespace mag
