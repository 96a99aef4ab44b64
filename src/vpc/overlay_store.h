// What the virtual PC keeps between runs: the program file's overlay
// (natively a file in the state directory, written through the safe
// writer) and the files DOS writes in its current directory (natively that
// folder on the disk). The web page keeps both in the browser's storage
// instead (host/web/overlay_store.cpp).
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

// The DOS files changed: a written file was closed, or one deleted,
// renamed or given other attributes. Natively they are on the disk
// already; the page copies its folder to the browser's storage.
void DosFilesChanged();

}  // namespace vpc
