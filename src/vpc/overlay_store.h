// Where the program file's overlay is kept: natively a file in the state
// directory, written through the safe writer; the web page keeps it in the
// browser's storage instead (host/web/overlay_store.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

// The overlay kept under path, at most max bytes; false when there is none
// (or it cannot be read).
bool LoadOverlayBytes(const std::string& path, uint64_t max, std::vector<uint8_t>& bytes);
// Keeps bytes as the overlay under path, whole or not at all.
bool SaveOverlayBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vpc
