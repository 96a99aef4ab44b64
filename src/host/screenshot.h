// The screenshot hotkey's file: the current screen as a PNG in
// $XDG_PICTURES_DIR, else the current directory, under the first free
// name STEM-NNNN.png.
#pragma once
#include <string>

namespace host {

// The folder screenshots go to.
std::string ScreenshotFolder();

// Renders the screen and writes it; the file's path, or empty (with why
// set) when it could not be written. Never replaces an existing file.
std::string SaveScreenshot(const std::string& folder, const std::string& stem, std::string& why);

}  // namespace host
