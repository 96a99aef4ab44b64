#include "mag/menu/program.h"

#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "vpc/dos.h"
#include "vpc/dos_process.h"
#include "vpc/memory.h"

namespace mag {

void RunEmbeddedProgram(uint16_t length) {
  // A read-only file left from an earlier run can be replaced; a missing
  // one is no error.
  vpc::DosSetAttributes(kTemporaryProgram, 0);
  // The DOS layer refuses a name that is a symbolic link or not a plain
  // file: then nothing is written, run or deleted through it.
  const vpc::DosResult file = vpc::DosCreate(kTemporaryProgram);
  if (file.ok()) {
    const vpc::DosResult written = vpc::DosWrite(file.value, SharedBufferLinear(), length);
    vpc::DosClose(file.value);
    if (written.ok() && written.value == length) {
      ShowCursor();
      vpc::DosExec(kTemporaryProgram, "");  // its exit code is not examined
      if (vpc::PeekB(0x40, 0x49) != 0x03) SetTextMode();
      RestoreTextState();
    }
  }
  vpc::DosDelete(kTemporaryProgram);
}

}  // namespace mag
