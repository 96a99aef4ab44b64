// The issue in a web page: the same start as the native program's, on the
// page's front-end. The issue's archive is the program file (preloaded by
// the page under the program's name).
#include "host/run.h"
#include "host/web/web_host.h"
#include "mag/shell/main_sequence.h"
#include "mag/shell/run.h"
#include "vpc/machine.h"

int main(int argc, char** argv) {
  host::web::OpenDosFiles();
  const vpc::Profile profile = vpc::ProfileFromEnvironment(argc, argv);
  std::unique_ptr<host::Host> front = host::MakeWebHost();
  if (!front->Open(profile)) return 2;
  mag::PowerOn(profile, front.get());
  // Closing the tab ends the page with it: no request to end comes in.
  const int code = host::RunProgram(mag::RunIssue);
  return front->Close(code);
}
