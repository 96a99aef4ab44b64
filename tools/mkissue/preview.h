// mkissue preview FILE.ans -o FILE.png.
#pragma once
#include <string>
#include <vector>

namespace mkissue {

// Renders the screen in source (.ans, .bin rows or .txt markup) as the issue shows it,
// with text font font (0 to 11) and text brightness brightness (0 to 15),
// into a PNG; throws BuildError naming the file on a bad source or an
// unwritable output.
// Sequences an .ans screen skips are added to warnings, when given.
void PreviewScreen(const std::string& source, const std::string& png, int font = 0, int brightness = 7,
                   std::vector<std::string>* warnings = nullptr);

}  // namespace mkissue
