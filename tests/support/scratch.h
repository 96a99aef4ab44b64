// A scratch folder for one test process: made on first use, removed with
// everything in it when the process ends (ZTG_KEEP_SCRATCH=1 keeps it for a
// look after a failure).
#pragma once
#include <string>

namespace testsupport {

// /tmp/PREFIX-PID, the same folder for every call with the same prefix.
const std::string& ProcessScratch(const std::string& prefix);

}  // namespace testsupport
