// Front-ends this build was made without.
#include "host/host.h"

namespace host {

#ifndef ZTG_HAVE_SDL
std::unique_ptr<Host> MakeSdlHost() { return nullptr; }
#endif
#ifndef ZTG_HAVE_TERM
std::unique_ptr<Host> MakeTermHost() { return nullptr; }
#endif

}  // namespace host
