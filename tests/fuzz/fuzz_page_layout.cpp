// Quiz and vote headers: decoding, and encoding back to the same bytes.
#include <array>
#include <cstring>

#include "fuzz_input.h"
#include "mag/pages/page_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refusing is accepted only when the input is shorter than the header; any longer input must
  // decode, whatever its bytes.
  if (const auto q = mag::DecodeQuizHeader({data, size})) {
    std::array<uint8_t, mag::kQuizHeaderSize> out;
    mag::EncodeQuizHeader(*q, out);
    if (std::memcmp(out.data(), data, out.size()) != 0) std::abort();
  } else if (size >= size_t(mag::kQuizHeaderSize)) {
    std::abort();
  }
  // The same bytes are read again from the start as a vote header, independently of the quiz
  // result.
  if (const auto v = mag::DecodeVoteHeader({data, size})) {
    std::array<uint8_t, mag::kVoteHeaderSize> out;
    mag::EncodeVoteHeader(*v, out);
    if (std::memcmp(out.data(), data, out.size()) != 0) std::abort();
  } else if (size >= size_t(mag::kVoteHeaderSize)) {
    std::abort();
  }
  return 0;
}
