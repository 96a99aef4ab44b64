// mkissue preview: a text screen rendered the way the issue shows it, on a
// virtual PC of its own: 80x25 colour text, the magazine's font and text
// palette, the top 25 rows of the screen.
#include "preview.h"

#include <algorithm>
#include <cstring>

#include "error.h"
#include "host/render.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "markup.h"
#include "textart.h"
#include "vpc/machine.h"

namespace mkissue {

void PreviewScreen(const std::string& source, const std::string& png, int font, int brightness,
                   std::vector<std::string>* warnings) {
  const std::vector<uint8_t> bytes = ReadFileBytes(source, source);
  std::string ext = source.size() >= 4 ? source.substr(source.size() - 4) : "";
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  Screen screen;
  if (ext == ".bin") screen = ImportBin(bytes, source);
  else if (ext == ".ans") screen = ImportAnsi(bytes, source, warnings);
  else if (ext == ".txt")
    screen = RenderMarkup(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source).screen;
  else Fail(source, 0, "a screen source must be .bin, .ans or .txt");
  vpc::Profile profile;
  profile.program_name = "C:\\PREVIEW.EXE";
  mag::PowerOn(profile);
  mag::Run().font.TextFont = static_cast<uint8_t>(font);
  mag::Run().fade.TextBrightness = static_cast<uint8_t>(brightness);
  mag::SetTextMode();
  mag::RestoreTextState();
  mag::WriteBasePalette();
  const size_t n = std::min<size_t>(screen.cells.size(), size_t(25) * kRowBytes);
  std::memcpy(mag::TextPage(), screen.cells.data(), n);
  host::Frame frame;
  host::RenderFrame(frame);
  std::string why;
  if (!host::WritePng(frame, png, &why)) throw BuildError(why);
}

}  // namespace mkissue
