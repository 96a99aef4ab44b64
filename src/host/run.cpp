/*
 * Maps a normal return and three exception types to one exit code; an exception of any other type
 * passes through to the caller.
 */
#include "host/run.h"

#include "host/headless/headless.h"
#include "host/host.h"
#include "vpc/dos.h"

namespace host {

int RunProgram(const std::function<void()>& program, bool* asked_to_end) {
  if (asked_to_end) *asked_to_end = false;
  try {
    program();
  } catch (const vpc::ProgramExit& e) {
    return e.code;
  } catch (const ScriptAbort& e) {
    return e.code;
  } catch (const HostQuit& e) {
    if (asked_to_end) *asked_to_end = true;
    return e.code;
  }
  return 0;
}

}  // namespace host
