/*
 * Converts the quiz and vote headers between structs and fixed byte layouts of little-endian
 * 16-bit fields. The encoders and decoders use the same offsets, so a change on one side needs the
 * same change on the other. Decoding refuses input that is too short but does not check the
 * values, which is left to the caller.
 */
#include "mag/pages/page_layout.h"

namespace mag {
namespace {

void Put16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(uint16_t(v) & 0xFF);
  p[1] = uint8_t(uint16_t(v) >> 8);
}
// The cast through uint16_t brings the sign back: bytes FE FF give 65534, then -2, as negative
// question offsets need.
int16_t Get16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

}  // namespace

void EncodeQuizHeader(const QuizHeader& h, std::span<uint8_t, kQuizHeaderSize> out) {
  uint8_t* p = out.data();
  Put16(p + 0, h.rows);
  Put16(p + 2, h.boxColumn);
  // Slot 0 of the array is not stored, so box 1 lands at offset 4 and box 40 at 82, just before
  // the question offsets at 84.
  for (int i = 1; i <= kQuizBoxes; ++i) Put16(p + 4 + 2 * (i - 1), h.boxRow[i]);
  for (int q = 1; q <= kQuizQuestions; ++q) {
    Put16(p + 84 + 2 * (q - 1), h.questionOffset[q]);
    Put16(p + 104 + 2 * (q - 1), h.correct[q]);
  }
}

std::optional<QuizHeader> DecodeQuizHeader(std::span<const uint8_t> in) {
  if (in.size() < size_t(kQuizHeaderSize)) return std::nullopt;
  const uint8_t* p = in.data();
  QuizHeader h;
  h.rows = Get16(p + 0);
  h.boxColumn = Get16(p + 2);
  for (int i = 1; i <= kQuizBoxes; ++i) h.boxRow[i] = Get16(p + 4 + 2 * (i - 1));
  for (int q = 1; q <= kQuizQuestions; ++q) {
    h.questionOffset[q] = Get16(p + 84 + 2 * (q - 1));
    h.correct[q] = Get16(p + 104 + 2 * (q - 1));
  }
  return h;
}

void EncodeVoteHeader(const VoteHeader& h, std::span<uint8_t, kVoteHeaderSize> out) {
  uint8_t* p = out.data();
  Put16(p + 0, h.rows);
  Put16(p + 2, h.boxColumn);
  Put16(p + 4, h.groupCount);
  for (int i = 1; i <= kVoteMaxBoxes; ++i) Put16(p + 6 + 2 * (i - 1), h.boxRow[i]);
  // Unlike the other arrays this one is stored from slot 0, so 11 values fill bytes 206 to 227.
  for (int g = 0; g <= kVoteMaxGroups; ++g) Put16(p + 206 + 2 * g, h.groupEnd[g]);
}

std::optional<VoteHeader> DecodeVoteHeader(std::span<const uint8_t> in) {
  if (in.size() < size_t(kVoteHeaderSize)) return std::nullopt;
  const uint8_t* p = in.data();
  VoteHeader h;
  h.rows = Get16(p + 0);
  h.boxColumn = Get16(p + 2);
  h.groupCount = Get16(p + 4);
  for (int i = 1; i <= kVoteMaxBoxes; ++i) h.boxRow[i] = Get16(p + 6 + 2 * (i - 1));
  for (int g = 0; g <= kVoteMaxGroups; ++g) h.groupEnd[g] = Get16(p + 206 + 2 * g);
  return h;
}

}  // namespace mag
