// Byte layouts of the quiz and vote items, and the row limits of page
// templates (the stash rows below every template).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace mag {

inline constexpr int kQuizHeaderSize = 124;
inline constexpr int kVoteHeaderSize = 228;
inline constexpr int kQuizQuestions = 10;
inline constexpr int kQuizBoxes = 40;
inline constexpr int kVoteMaxGroups = 10;
inline constexpr int kVoteMaxBoxes = 100;

// A quiz template ends above page row 176, every other page above row 198;
// the AppForm's list can add 67 rows to its template.
inline constexpr int kQuizMaxRows = 175;
inline constexpr int kPageMaxRows = 197;
inline constexpr int kAppFormExtraRows = 67;

struct QuizHeader {
  int16_t rows = 0;
  int16_t boxColumn = 0;
  std::array<int16_t, kQuizBoxes + 1> boxRow{};               // [1..40]
  std::array<int16_t, kQuizQuestions + 1> questionOffset{};   // [1..10]
  std::array<int16_t, kQuizQuestions + 1> correct{};          // [1..10], 1 = A .. 4 = D
};

struct VoteHeader {
  int16_t rows = 0;
  int16_t boxColumn = 0;
  int16_t groupCount = 0;
  std::array<int16_t, kVoteMaxBoxes + 1> boxRow{};     // [1..100]
  std::array<int16_t, kVoteMaxGroups + 1> groupEnd{};  // [0..10], [0] = 0
};

void EncodeQuizHeader(const QuizHeader& h, std::span<uint8_t, kQuizHeaderSize> out);
std::optional<QuizHeader> DecodeQuizHeader(std::span<const uint8_t> in);
void EncodeVoteHeader(const VoteHeader& h, std::span<uint8_t, kVoteHeaderSize> out);
std::optional<VoteHeader> DecodeVoteHeader(std::span<const uint8_t> in);

}  // namespace mag
