// Physical keys of the host (SDL scancodes) as keys of the virtual PC's
// keyboard: set-1 make codes, kExtended for the E0 keys, kPauseKey.
#pragma once
#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace host::sdl {

// 0 for a key the PC keyboard does not have.
uint16_t PcKeyFor(SDL_Scancode scancode);

}  // namespace host::sdl
