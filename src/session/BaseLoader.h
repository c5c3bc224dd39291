#pragma once
// The plain question base format (*.ask) and the loader of plain and encoded bases.
//
// The parser reads windows-1251 text line by line: a carriage return ends a line, a line feed
// right after it is skipped, a line feed anywhere else is an ordinary character, and a character
// 26 (Ctrl+Z) ends the data. A text without any carriage return ends its lines at line feeds.
// It never stores more than MaxQuestions questions or MaxAnswers answers; what does not fit is
// reported as a problem instead. A file in another encoding is decoded first
// (common/BaseEncoding.h).

#include "cipher/Blowfish.h"
#include "common/BaseEncoding.h"
#include "session/vars.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class BaseProblemKind : std::uint8_t {
    NoAnswers,        // a question whose answer section was closed before any answer
    NoRightAnswer,    // answers, but none of them marked "+"
    TooManyQuestions, // question MaxQuestions + 1 (reported once, the base does not fit)
    TooManyAnswers,   // answer MaxAnswers + 1 of a question (reported once per question)
    OpenAtEnd,        // the data ended inside a question; it is kept as read
    EmptyBase,        // not a single question
    MixedLineEnds,    // lines end in carriage returns, but some in a bare line feed only
};

// Something a teacher should fix in a base. Lines are the physical lines of the file, from 1.
struct BaseProblem {
    BaseProblemKind Kind = BaseProblemKind::EmptyBase;
    int Line = 0; // the question's "/\" line (the answer's line for TooManyAnswers); 0: none
    int QuestionNumber = 0; // 0 for EmptyBase

    // The problem as one sentence for the user (windows-1251).
    [[nodiscard]] std::string Message() const;
    // True for a problem that makes the loader refuse the base.
    [[nodiscard]] bool ExceedsLimits() const;
};

struct ParsedBase {
    QuestionBase Base; // never more than MaxQuestions questions of MaxAnswers answers
    std::vector<BaseProblem> Problems; // in the order of their lines
};

// Parses a plain base. Never fails: whatever the bytes, it gives a model and its problems.
[[nodiscard]] ParsedBase ParseBase(std::string_view bytes);

// Parses a plain base for loading: refuses (qv::Exception) a base over the limits, with a
// message naming the limit and the question. The other problems do not stop a load.
[[nodiscard]] QuestionBase ParseBaseForLoading(std::string_view bytes);

// Asks for the password of an encoded base: the text in windows-1251, or nullopt when the user
// cancels.
using BasePasswordPrompt = std::function<std::optional<std::string>()>;

// The largest base file that is read: 512 questions of 20 answers are about 2 MB.
inline constexpr std::uintmax_t MaxBaseFileSize = 16U << 20U;

// The plain bytes of a base file. An encoded base (IsEncodedBasePath) is deciphered in memory
// with the password that askPassword gives; nothing deciphered is written to disk.
// Returns nullopt when the password prompt is cancelled: nothing is to change.
// Throws qv::Exception for a missing file ("Файл ... с базами вопросов не найден."), a file over
// MaxBaseFileSize (before reading it), a read error, a refused password or a damaged encoded file.
[[nodiscard]] std::optional<std::string> ReadBaseBytes(const std::filesystem::path& path,
                                                       TBlowfish& fcr,
                                                       const BasePasswordPrompt& askPassword);

// The text of a base file, decoded into windows-1251 (ReadBaseBytes, then DecodeBaseText).
// Throws as ReadBaseBytes does, and refuses a text holding a character 0: that is no text base
// (a binary file, or an encoded base deciphered with a wrong password).
[[nodiscard]] std::optional<BaseText> ReadBaseText(const std::filesystem::path& path,
                                                   TBlowfish& fcr,
                                                   const BasePasswordPrompt& askPassword);

struct LoadedBase {
    QuestionBase Base;
    BaseEncoding Encoding = BaseEncoding::Windows1251; // the file's own, to save it back in
    std::vector<BaseProblem> Problems; // what the teacher should fix; none over the limits
    std::uint64_t FileHash = 0; // BaseFileHash of the file's bytes as read (enciphered ones too)
};

// Reads and parses a base file into a new model. nullopt: the password prompt was cancelled.
// Throws qv::Exception as ReadBaseText does and for a base over the limits. The caller assigns
// the result to its base only on success, so a refused load leaves the previous base in place.
[[nodiscard]] std::optional<LoadedBase> ReadBaseFile(const std::filesystem::path& path,
                                                     TBlowfish& fcr,
                                                     const BasePasswordPrompt& askPassword);

// The warning for a loaded base without a single question: the file, and a mixture of line ends
// when there is one (windows-1251).
[[nodiscard]] std::string NoQuestionsText(const std::filesystem::path& path,
                                          const std::vector<BaseProblem>& problems);

} // namespace qv
