// The program's version, as --version prints it.
#pragma once

namespace host {

inline constexpr char kVersion[] = "1.1";

}  // namespace host
