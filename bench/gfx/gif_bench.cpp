// Decoding the 640x480 and 320x200 pictures: DecodeGif into the
// virtual VGA (mode set, palette, every pixel through the window or the
// planes), and giflib's DGifSlurp on the same file in the same run.
// Arg 0: 0 = the 640x480 gallery picture, 1 = the 320x200 title.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mag/gfx/gif.h"
#include "mag/shell/run.h"
#include "picture.h"
#include "vpc/dos.h"
#include "vpc/memory.h"

namespace {

const char* const kSources[] = {"issue/pictures/spiral.png", "issue/pictures/title.png"};

// The picture as the builder writes it into the archive, in a file of its
// own; gives the folder.
std::string PictureFile(int which) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("ztg-gif-bench-" + std::to_string(which))).string();
  std::filesystem::create_directories(dir);
  const std::string source = std::string(ZTG_SOURCE_DIR) + "/" + kSources[which];
  const auto bytes = mkissue::EncodeGif(mkissue::LoadPicture(source, kSources[which]));
  std::ofstream(dir + "/PIC.GIF", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return dir;
}

void BM_DecodeGif(benchmark::State& state) {
  vpc::Profile profile;
  profile.current_dir = PictureFile(static_cast<int>(state.range(0)));
  profile.state_dir = profile.current_dir;
  mag::PowerOn(profile);
  const uint16_t buffer = vpc::DosAlloc(4096);
  const vpc::DosResult f = vpc::DosOpen("PIC.GIF", vpc::OpenMode::kRead);
  if (buffer == 0 || !f.ok()) {
    state.SkipWithError("no machine for the decoder");
    return;
  }
  mag::ReadCrtcPort();
  for (auto _ : state) {
    vpc::DosSeek(f.value, 0, vpc::SeekFrom::kStart);
    if (mag::DecodeGif(f.value, {buffer, 0}, mag::kPaletteBlack) != mag::kGifDrawn) {
      state.SkipWithError("the picture did not decode");
      return;
    }
  }
}

void BM_DGifSlurp(benchmark::State& state) {
  const std::string path = PictureFile(static_cast<int>(state.range(0))) + "/PIC.GIF";
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib refused the picture");
      return;
    }
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &error);
  }
}

BENCHMARK(BM_DecodeGif)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DGifSlurp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
