// The program file's overlay in the page's localStorage, under its path
// (which carries the key): kept across reloads, one whole value
// per save.
#include "vpc/overlay_store.h"

#include <emscripten.h>

EM_JS(int, ztg_js_overlay_size, (const char* path), {
  const v = ZtgPage.storageGet(UTF8ToString(path));
  return v === null ? -1 : v.length;
});
EM_JS(void, ztg_js_overlay_read, (const char* path, uint8_t* out), {
  const v = ZtgPage.storageGet(UTF8ToString(path));
  HEAPU8.set(v, out);
});
EM_JS(int, ztg_js_overlay_write, (const char* path, const uint8_t* data, int size),
      { return ZtgPage.storageSet(UTF8ToString(path), HEAPU8.subarray(data, data + size)) ? 1 : 0; });

namespace vpc {

bool LoadOverlayBytes(const std::string& path, uint64_t max, std::vector<uint8_t>& bytes) {
  const int size = ztg_js_overlay_size(path.c_str());
  if (size < 0 || static_cast<uint64_t>(size) > max) return false;
  bytes.resize(static_cast<size_t>(size));
  if (size > 0) ztg_js_overlay_read(path.c_str(), bytes.data());
  return true;
}

bool SaveOverlayBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return ztg_js_overlay_write(path.c_str(), bytes.data(), static_cast<int>(bytes.size())) != 0;
}

}  // namespace vpc
