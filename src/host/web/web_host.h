// The web page's front-end: the virtual display on the page's canvas, keys
// by position, the mouse under pointer lock, sound through an AudioWorklet,
// pacing on requestAnimationFrame. The program's blocking flow yields to the
// browser at each retrace (Asyncify), so a plain static file server is all
// the page needs.
#pragma once
#include <memory>

#include "host/host.h"

namespace host {

std::unique_ptr<Host> MakeWebHost();

namespace web {
// Reads in the files DOS wrote on earlier visits (kept in the browser's
// storage) and makes their folder the current directory; changes are
// copied back as they happen (vpc::DosFilesChanged).
void OpenDosFiles();
}  // namespace web

}  // namespace host
