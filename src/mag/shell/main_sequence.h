// The main sequence: the checks at start-up, the issue, and the closing.
#pragma once

namespace mag {

// Runs the issue from the processor check to the closing lines; ends
// through the exit path.
[[noreturn]] void RunIssue();

// The run was ended from outside (a signal, the window closed) wherever it
// was: the exit routines put back what was installed, the closing lines
// follow, and the program ends with code.
[[noreturn]] void EndOnRequest(int code);

}  // namespace mag
