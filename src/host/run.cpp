#include "host/run.h"

#include "host/headless/headless.h"
#include "host/host.h"
#include "vpc/dos.h"

namespace host {

int RunProgram(const std::function<void()>& program) {
  try {
    program();
  } catch (const vpc::ProgramExit& e) {
    return e.code;
  } catch (const ScriptAbort& e) {
    return e.code;
  } catch (const HostQuit& e) {
    return e.code;
  }
  return 0;
}

}  // namespace host
