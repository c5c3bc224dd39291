#pragma once
// One attempt as the results database keeps it, and its text form in the station's pending store.
// Texts are UTF-8 (the database's encoding); the caller converts the station's windows-1251.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct AnswerResult {
    int QuestionNo = 0; // in the order the examinee saw the questions, from 1
    std::string Question;
    std::vector<int> Ticks;           // the answers ticked, numbered as the base numbers them
    std::int64_t ScoreHundredths = 0; // of a per cent: 10000 for a question answered in full
    bool operator==(const AnswerResult&) const = default;
};

struct AttemptResult {
    std::string AttemptId; // a UUID made when the attempt began: the row's key
    std::string Station;
    std::string Account;
    std::string Examinee;
    std::string Group;
    std::string BaseTitle;
    std::string BaseHash;
    std::int64_t BeganAt = 0; // seconds since 1970 (UTC)
    std::int64_t EndedAt = 0; // unused while Unfinished
    int DurationSeconds = 0;
    std::int64_t ScoreHundredths = 0; // the attempt's percentage in hundredths, or NoScore
    std::string Mark;                 // empty: none
    std::string Result;               // empty: none
    bool Exam = false;
    int OutageGivenBackSeconds = 0;
    bool Unfinished = false; // begun, and not finished by the examinee
    std::vector<AnswerResult> Answers;
    bool operator==(const AttemptResult&) const = default;
};

// The score of an attempt that was never graded (one set aside).
inline constexpr std::int64_t NoScore = -1;

// A random (version 4) UUID in its usual text form.
[[nodiscard]] std::string NewAttemptId();
[[nodiscard]] bool IsAttemptId(std::string_view text);

// One field a line, tabs and line breaks escaped; nullopt for text that is no whole record (a torn
// or damaged file), so that a damaged record is never sent as a different one.
[[nodiscard]] std::string FormatAttemptResult(const AttemptResult& result);
[[nodiscard]] std::optional<AttemptResult> ParseAttemptResult(std::string_view text);

// "87.50" for 8750: hundredths as PostgreSQL reads a numeric.
[[nodiscard]] std::string HundredthsText(std::int64_t hundredths);

// "2026-12-13 14:47:06+00", as PostgreSQL reads a timestamp with time zone.
[[nodiscard]] std::string UtcTimestampText(std::int64_t secondsSince1970);

} // namespace qv
