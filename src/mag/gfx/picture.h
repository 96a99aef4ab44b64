// Pictures of the content archive on the screen: decoded with the DAC
// black and handed to the fades, or shown full screen until a key.
#pragma once
#include <cstdint>

namespace mag {

// Decodes the picture at an archive offset with the DAC black and makes
// its palette the base palette. False with NOGIF, and for a 640x480
// picture without VESA mode 101h. A picture that is not a supported GIF,
// has an unsupported size or cannot be read ends the program with
// "File read error".
bool ShowPicture(int32_t offset);
// ShowPicture, fade in, wait for a key or a mouse button, fade out; the
// graphics mode stays set for the caller to leave.
void ShowPictureAndWait(int32_t offset);

}  // namespace mag
