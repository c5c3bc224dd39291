#pragma once
// The size limits of a question base: the loader keeps to them, and so does every tool that
// writes a base for it.

namespace qv {

inline constexpr int MaxQuestions = 512;
inline constexpr int MaxAnswers = 20;

} // namespace qv
