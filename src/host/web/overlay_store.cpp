// What the page keeps between visits. The program file's overlay: in
// localStorage under its path (which carries the key), one whole
// value per save. The files DOS writes: its current directory is a folder
// backed by IndexedDB (emscripten's IDBFS), read in before the issue
// starts and copied out after each change.
#include "vpc/overlay_store.h"

#include <emscripten.h>

#include "host/web/web_host.h"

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

// Copies the folder out; a change while a copy runs starts another after
// it. Module.ztgFilesKept counts the copies done (for the test).
EM_JS(void, ztg_js_keep_dos_files, (), {
  if (!Module.ztgFilesMounted) return;
  if (Module.ztgFilesSyncing) {
    Module.ztgFilesAgain = true;
    return;
  }
  const sync = () => {
    Module.ztgFilesSyncing = true;
    FS.syncfs(false, (err) => {
      Module.ztgFilesSyncing = false;
      if (err) ZtgPage.consoleLine("The page could not keep the files DOS wrote: " + err);
      else Module.ztgFilesKept = (Module.ztgFilesKept || 0) + 1;
      if (Module.ztgFilesAgain) {
        Module.ztgFilesAgain = false;
        sync();
      }
    });
  };
  sync();
});

// The folder DOS keeps its files in, filled from the browser's storage,
// as the current directory. Without IndexedDB (a private window) the
// folder is the page's memory alone.
EM_ASYNC_JS(void, ztg_js_open_dos_files, (), {
  try {
    FS.mkdir("/dos");
    FS.mount(IDBFS, {}, "/dos");
    FS.chdir("/dos");
  } catch (e) {
    ZtgPage.consoleLine("The page keeps no files DOS writes: " + e);
    return;
  }
  const err = await new Promise((resolve) => FS.syncfs(true, resolve));
  if (err) {
    ZtgPage.consoleLine("The page keeps no files DOS writes: " + err);
    return;
  }
  Module.ztgFilesMounted = true;
});

namespace host::web {

void OpenDosFiles() { ztg_js_open_dos_files(); }

}  // namespace host::web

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

void DosFilesChanged() { ztg_js_keep_dos_files(); }

}  // namespace vpc
