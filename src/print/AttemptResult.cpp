/*
 * Turns an AttemptResult into line-per-field text and back, and makes and checks attempt ids and
 * the number and time texts for the database. FormatAttemptResult writes key-tab-value lines, one
 * "answer" line per answer, then "end". ParseAttemptResult splits that text into lines and tab
 * fields, reads each through ReadField or ReadAnswer, and rejects the whole record at the first
 * bad line, so the two functions must stay in step key for key.
 */
#include "print/AttemptResult.h"

#include "common/RecordFields.h"
#include "common/StrictInteger.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <sys/random.h>

namespace qv {

namespace {

// Undoes four escapes only: a backslash followed by another backslash, t, n or r. A lone trailing
// backslash, or a backslash before any other character, makes the field unreadable.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool ReadFlag(std::string_view text, bool& value) {
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

// Always returns at least one part and keeps empty ones: "a,,b" gives "a", "" and "b", and ""
// gives one empty part. Callers therefore index parts[0] without a check.
std::vector<std::string_view> Split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string TicksText(const std::vector<int>& ticks) {
    std::string out;
    for (int tick : ticks)
        out += (out.empty() ? "" : ",") + std::to_string(tick);
    return out;
}

// Empty text is an answer with no ticks; otherwise each comma-separated part must be a whole
// number, so "2,5" appends 2 and 5.
bool ReadTicks(std::string_view text, std::vector<int>& ticks) {
    if (text.empty())
        return true;
    for (std::string_view part : Split(text, ',')) {
        int tick = 0;
        if (!ParseStrictInteger(part, tick, Sign::Allowed))
            return false;
        ticks.push_back(tick);
    }
    return true;
}

// Needs five fields: the "answer" tag, the number, the ticks, the score and the escaped question.
// Only the question is unescaped; the others are read as written, digits and commas.
bool ReadAnswer(const std::vector<std::string_view>& fields, AttemptResult& result) {
    AnswerResult answer;
    if (fields.size() != 5 || !ParseStrictInteger(fields[1], answer.QuestionNo, Sign::Allowed) ||
        !ReadTicks(fields[2], answer.Ticks) ||
        !ParseStrictInteger(fields[3], answer.ScoreHundredths, Sign::Allowed))
        return false;
    auto question = Unescaped(fields[4]);
    if (!question)
        return false;
    answer.Question = std::move(*question);
    result.Answers.push_back(std::move(answer));
    return true;
}

// Reads one "key<TAB>value" field into the record; false for an unknown key or a bad value.
bool ReadField(std::string_view key, std::string_view raw, AttemptResult& r) {
    // Every value is unescaped first, numbers and flags included, so the checks below see the
    // plain text.
    auto text = Unescaped(raw);
    if (!text)
        return false;
    const std::array<std::pair<const char*, std::string*>, 9> texts{{
        {"id", &r.AttemptId},
        {"station", &r.Station},
        {"account", &r.Account},
        {"examinee", &r.Examinee},
        {"group", &r.Group},
        {"base", &r.BaseTitle},
        {"hash", &r.BaseHash},
        {"mark", &r.Mark},
        {"result", &r.Result},
    }};
    // A key given twice keeps its last value; a key never given keeps the struct's default.
    for (const auto& [name, field] : texts)
        if (key == name) {
            *field = std::move(*text);
            return true;
        }
    if (key == "began")
        return ParseStrictInteger(*text, r.BeganAt, Sign::Allowed);
    if (key == "ended")
        return ParseStrictInteger(*text, r.EndedAt, Sign::Allowed);
    if (key == "duration")
        return ParseStrictInteger(*text, r.DurationSeconds, Sign::Allowed);
    if (key == "score")
        return ParseStrictInteger(*text, r.ScoreHundredths, Sign::Allowed);
    if (key == "outage")
        return ParseStrictInteger(*text, r.OutageGivenBackSeconds, Sign::Allowed);
    if (key == "exam")
        return ReadFlag(*text, r.Exam);
    if (key == "unfinished")
        return ReadFlag(*text, r.Unfinished);
    return false;
}

} // namespace

std::string NewAttemptId() {
    std::array<unsigned char, 16> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("getrandom failed");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    std::string out;
    char hex[3];
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 characters. %02x writes
    // lowercase, which IsAttemptId insists on.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    return out;
}

bool IsAttemptId(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Places 8, 13, 18 and 23 are where NewAttemptId's dashes land in the 36 characters;
        // uppercase hex is refused.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (dash ? c != '-' : !hex)
            return false;
    }
    return true;
}

std::string FormatAttemptResult(const AttemptResult& r) {
    std::string out;
    auto field = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("\t").append(EscapedRecordField(value)).append("\n");
    };
    field("id", r.AttemptId);
    field("station", r.Station);
    field("account", r.Account);
    field("examinee", r.Examinee);
    field("group", r.Group);
    field("base", r.BaseTitle);
    field("hash", r.BaseHash);
    field("began", std::to_string(r.BeganAt));
    field("ended", std::to_string(r.EndedAt));
    field("duration", std::to_string(r.DurationSeconds));
    field("score", std::to_string(r.ScoreHundredths));
    field("mark", r.Mark);
    field("result", r.Result);
    field("exam", r.Exam ? "1" : "0");
    field("outage", std::to_string(r.OutageGivenBackSeconds));
    field("unfinished", r.Unfinished ? "1" : "0");
    for (const AnswerResult& a : r.Answers)
        out += "answer\t" + std::to_string(a.QuestionNo) + "\t" + TicksText(a.Ticks) + "\t" +
               std::to_string(a.ScoreHundredths) + "\t" + EscapedRecordField(a.Question) + "\n";
    // The end line, after the newline that closes the last field, is what ParseAttemptResult takes
    // as proof that the record was written whole.
    out += "end\n";
    return out;
}

std::optional<AttemptResult> ParseAttemptResult(std::string_view text) {
    AttemptResult result;
    if (!text.ends_with("\nend\n"))
        return std::nullopt;
    // Strips "end\n" and then the newline before it, so splitting leaves no empty last line:
    // "id<TAB>x\nend\n" becomes the single line "id<TAB>x".
    text.remove_suffix(std::string_view("end\n").size());
    text.remove_suffix(1);
    for (std::string_view line : Split(text, '\n')) {
        std::vector<std::string_view> fields = Split(line, '\t');
        // A field line needs exactly one tab; a line with no tab or with extra tabs fails.
        bool read = fields[0] == "answer"
                        ? ReadAnswer(fields, result)
                        : fields.size() == 2 && ReadField(fields[0], fields[1], result);
        if (!read)
            return std::nullopt;
    }
    // A record with no id line still has an empty AttemptId and is refused here.
    if (!IsAttemptId(result.AttemptId))
        return std::nullopt;
    return result;
}

std::string HundredthsText(std::int64_t hundredths) {
    // Division truncates toward zero, so for -1250 whole is -12 and part is -50. Both are printed
    // as magnitudes, with the sign taken from the input, which keeps -5 as "-0.05" where whole
    // alone would lose the sign.
    const std::int64_t whole = hundredths / 100;
    const std::int64_t part = hundredths % 100;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                  static_cast<long long>(whole < 0 ? -whole : whole),
                  static_cast<long long>(part < 0 ? -part : part));
    return text;
}

std::string UtcTimestampText(std::int64_t secondsSince1970) {
    std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S+00", &utc);
    return text;
}

} // namespace qv
