// The main sequence: the checks at start-up, the issue, and the closing.
#pragma once

namespace mag {

// Runs the issue from the processor check to the closing lines; ends
// through the exit path.
[[noreturn]] void RunIssue();

}  // namespace mag
