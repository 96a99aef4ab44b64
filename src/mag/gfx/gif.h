// The GIF decoder and the picture modes: one picture of the supported
// kind read from an open file and written straight into video memory, in
// mode 13h, the unchained 320 x 240 mode or VESA mode 101h.
#pragma once
#include <array>
#include <cstdint>

#include "vpc/memory.h"

namespace mag {

// The result of DecodeGif.
enum GifStatus : uint8_t {
  kGifDrawn = 0,        // end code reached
  kGifUnsupported = 1,  // not the supported kind of GIF (nothing changed)
  kGifBadSize = 2,      // not 320x200, 320x240 or 640x480 (nothing changed)
  kGifNoVesa = 3,       // 640x480 without VESA mode 101h
  kGifReadError = 4,    // a read failed, or the data is damaged: stopped there
};

// Palette timing of DecodeGif.
enum PaletteTiming : uint8_t { kPaletteBlack = 0, kPaletteFirst = 1, kPaletteAtEnd = 2 };

// Sizes of the decoder's work areas in the shared buffer.
inline constexpr uint16_t kGifBlockSize = 32756;
inline constexpr int kGifTableSize = 4096;
inline constexpr int kPixelStackSize = 1025;

// The decoder's state and the picture palette.
struct GifState {
  std::array<uint8_t, 768> PicturePalette{};  // six-bit values
  uint16_t CrtcPort = 0x3D4;                  // from the BIOS data area (ReadCrtcPort)
  uint8_t ClearColour = 0;                    // ClearPlanarScreen's fill
  // Work of one decode.
  int file = -1;
  uint8_t* raw = nullptr;     // raw area: one block of the file
  uint8_t* packed = nullptr;  // packed area: its LZW bytes without the length bytes
  uint32_t raw_linear = 0;
  const uint8_t* read = nullptr;
  uint16_t bytes_read = 0, bytes_left = 0, carry = 0;
  bool exhausted = false;  // the file gave no more bytes
  uint32_t fake_bytes = 0; // zero bytes handed out after that
  uint16_t width = 0, height = 0;
  uint16_t highest_colour = 0;
  bool error = false;
  std::array<uint16_t, kGifTableSize> prefix{};
  std::array<uint8_t, kGifTableSize> suffix{};
  // Each entry's string: where it was first drawn, its length, and whether
  // what was drawn there is it (packed; see gif.cpp).
  std::array<uint32_t, kGifTableSize> drawn{};
  std::array<uint8_t, kPixelStackSize> stack{};
  // VESA controller information block, in the data segment.
  std::array<uint8_t, 256> vesa_info{};
};

GifState& Gif();  // the run's

// Reads one GIF from file's current position into video memory. buffer:
// the shared buffer (65,536 bytes). See PaletteTiming.
uint8_t DecodeGif(int file, vpc::FarPtr buffer, uint8_t palette_timing);

// 768 bytes to the DAC from index 0 at the start of a vertical retrace;
// the black variant sends zeros.
void LoadPaletteSynced(const std::array<uint8_t, 768>& palette);
void LoadBlackSynced();
// Sets the mode for a picture of width x height: 0 set, 2 unsupported
// size, 3 no VESA mode 101h. *planar tells the write method.
uint8_t SelectPictureMode(uint16_t width, uint16_t height, bool* planar);
void SetPlanarMode();
void ClearPlanarScreen();
void SetDacRange(uint8_t first, uint16_t count, const uint8_t* palette);
// Keeps the CRT controller's index port from the BIOS data area.
void ReadCrtcPort();

bool VesaGetInfo();
bool VesaHasMode(uint16_t mode);
bool VesaSetMode(uint16_t mode);
bool VesaSetWindow(uint16_t position);

}  // namespace mag
