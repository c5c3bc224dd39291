/*
 * Keeps one attempt's journal as a file of checksummed records, one per line: a begin record, then
 * identity, tick, deadline, window-event and end records. AttemptJournal::Begin creates the file
 * anew with the begin record. Continue reopens it after a crash, cut back to its last whole
 * record. Each Record call goes through Append, which writes right after the whole records and
 * syncs. ReadJournal turns the lines back into JournalContents, dropping each damaged or misplaced
 * record alone, and RestoreDrawnQuestions puts a base's questions back into the drawn order with
 * their ticks.
 */
#include "session/AttemptJournal.h"

#include "common/BaseFileHasher.h"
#include "common/FileIo.h"
#include "common/RecordFields.h"
#include "common/StrictInteger.h"
#include "common/SystemFile.h"
#include "print/AttemptResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv {
namespace {

// A record is one line: its kind, its fields, then "#" and the checksum of everything before,
// separated by tabs. Fields are escaped so that they hold no tab and no line break.
constexpr char Separator = RecordFieldSeparator;

// The begin record names the journal's version: "B2" holds BaseFileHash; "B", written by older
// programs, BaseBytesHash. A newer version's begin is of a kind this program does not know, so
// its journal is unusable here rather than misread.
constexpr std::string_view BeginOfVersion1 = "B";
constexpr std::string_view BeginOfVersion2 = "B2";

// Reverses the escaping: a backslash before t, n or r gives a tab, a line feed or a carriage
// return, and a backslash before any other character gives that character, so "\\\\" gives one
// backslash. A lone backslash at the very end is kept as it is.
std::string Unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Always gives 16 lowercase hex digits, padded with zeros, so that the checksum compares as plain
// text; the 17th byte holds the terminator.
std::string Hex(std::uint64_t value) {
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The checksum covers the escaped body, separators included, so {"D","42"} becomes "D", tab, "42",
// tab, "#", then 16 hex digits and a line feed.
std::string Record(const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& field : fields) {
        if (!body.empty())
            body += Separator;
        body += EscapedRecordField(field);
    }
    return body + Separator + "#" + Hex(BaseBytesHash(body)) + "\n";
}

std::vector<std::string> UnescapedFields(std::string_view body) {
    std::vector<std::string> fields;
    for (const std::string_view field : SplitRecordFields(body))
        fields.push_back(Unescaped(field));
    return fields;
}

// The fields of a whole record, or nothing when the line was cut short or damaged.
std::optional<std::vector<std::string>> CheckedFields(std::string_view line) {
    // The last "\t#" is taken because escaped fields hold no tab. A line cut off before its
    // checksum, or whose body changed, gives nothing.
    const size_t mark = line.rfind("\t#");
    if (mark == std::string_view::npos)
        return std::nullopt;
    const std::string_view body = line.substr(0, mark);
    if (line.substr(mark + 2) != Hex(BaseBytesHash(body)))
        return std::nullopt;
    return UnescapedFields(body);
}

// The positions are fixed, and ParseBegin reads the same ones back: kind, path, hash, name, group,
// row start, deadline, then the question numbers from index 7 on.
std::vector<std::string> BeginFields(const JournalBegin& b) {
    const bool oldHash = b.HashKind == BaseHashKind::ByteFnv1a;
    std::vector<std::string> fields{std::string(oldHash ? BeginOfVersion1 : BeginOfVersion2),
                                    b.BasePath,
                                    Hex(b.BaseHash),
                                    b.Examinee.ExamineeName,
                                    b.Examinee.ExamineeGroup,
                                    b.RowStart,
                                    std::to_string(b.Deadline)};
    for (const int number : b.QuestionNumbers)
        fields.push_back(std::to_string(number));
    return fields;
}

// At least eight fields are needed, so a begin record must name at least one question. Any kind
// other than "B" reaching here means the newer hash, and the hash field is read as unsigned hex.
bool ParseBegin(const std::vector<std::string>& f, JournalBegin& b) {
    if (f.size() < 8)
        return false;
    b.BasePath = f[1];
    b.HashKind = f[0] == BeginOfVersion1 ? BaseHashKind::ByteFnv1a : BaseHashKind::WordMix;
    b.Examinee = {f[3], f[4]};
    b.RowStart = f[5];
    b.QuestionNumbers.clear();
    for (size_t i = 7; i < f.size(); ++i)
        if (!ParseStrictInteger(f[i], b.QuestionNumbers.emplace_back()))
            return false;
    return ParseStrictInteger(f[2], b.BaseHash, Sign::Refused, 16) &&
           ParseStrictInteger(f[6], b.Deadline);
}

// Exactly four fields are needed, with an attempt id that IsAttemptId accepts.
bool ParseIdentity(const std::vector<std::string>& f, JournalIdentity& identity) {
    if (f.size() != 4 || !IsAttemptId(f[1]))
        return false;
    identity.AttemptId = f[1];
    return ParseStrictInteger(f[2], identity.BeganAt) &&
           ParseStrictInteger(f[3], identity.FirstDeadline);
}

// The chosen flag must be exactly "0" or "1"; anything else drops the record.
bool ParseTick(const std::vector<std::string>& f, JournalTick& t) {
    if (f.size() != 4 || (f[3] != "0" && f[3] != "1"))
        return false;
    t.Chosen = f[3] == "1";
    return ParseStrictInteger(f[1], t.Question) && ParseStrictInteger(f[2], t.Answer);
}

// Applies one whole record; false when it makes no sense where it stands or is of a kind this
// program does not know, so that it is dropped alone.
bool Apply(const std::vector<std::string>& fields, JournalContents& contents) {
    const std::string& kind = fields[0];
    // Only the first begin record counts. A later one matches none of the kinds below and is
    // dropped.
    if ((kind == BeginOfVersion1 || kind == BeginOfVersion2) && !contents.Begin) {
        JournalBegin begin;
        if (!ParseBegin(fields, begin))
            return false;
        contents.Begin = std::move(begin);
        return true;
    }
    // Before a begin record, and after the end record, every other record is dropped.
    if (!contents.Begin || contents.EndRow)
        return false;
    if (kind == "T") {
        JournalTick tick;
        if (!ParseTick(fields, tick))
            return false;
        contents.Ticks.push_back(tick);
        return true;
    }
    // Only the first identity record counts; later ones are dropped.
    if (kind == "I" && !contents.Identity) {
        JournalIdentity identity;
        if (!ParseIdentity(fields, identity))
            return false;
        contents.Identity = std::move(identity);
        return true;
    }
    if (kind == "D") {
        // Each deadline record overwrites the begin's deadline, so the last one read wins, for
        // example after time was given back.
        return fields.size() == 2 && ParseStrictInteger(fields[1], contents.Begin->Deadline);
    }
    if (kind == "W") {
        WindowEventRecord event;
        const auto what = fields.size() == 3 ? WindowEventFromWord(fields[2]) : std::nullopt;
        if (!what || !ParseStrictInteger(fields[1], event.Time))
            return false;
        event.What = *what;
        contents.WindowEvents.push_back(event);
        return true;
    }
    if (kind == "E") {
        contents.EndRow.emplace(fields.begin() + 1, fields.end());
        return true;
    }
    return false;
}

} // namespace

// 64-bit FNV-1a over the bytes taken as unsigned values. It serves as the record checksum and as
// the base hash of version-1 journals.
std::uint64_t BaseBytesHash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::uint64_t BaseFileHash(std::string_view bytes) {
    return BaseFileHasher().Finish(bytes);
}

std::uint64_t BaseHashOf(std::string_view bytes, BaseHashKind kind) {
    return kind == BaseHashKind::ByteFnv1a ? BaseBytesHash(bytes) : BaseFileHash(bytes);
}

// A file whose identity cannot be read gives empty contents that are not marked unusable. A file
// that cannot be read in full is marked unusable.
JournalContents ReadJournal(const std::filesystem::path& file) {
    JournalContents contents;
    sys::FileIdentity identity;
    if (!sys::IdentityOf(file, identity))
        return contents;
    contents.LastWritten = identity.Modified;
    std::string bytes;
    try {
        bytes = ReadWholeFile(file);
    } catch (const std::exception&) {
        contents.Unusable = true;
        return contents;
    }
    // WholeLength ends after the last line that ends in a line feed, dropped records included. For
    // "ab\ncd\nef" it is 6, and DamagedTail is set.
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            contents.DamagedTail = true;
            break;
        }
        const std::optional<std::vector<std::string>> fields =
            CheckedFields(std::string_view(bytes).substr(start, end - start));
        if (!fields || !Apply(*fields, contents))
            ++contents.DroppedRecords;
        start = end + 1;
        contents.WholeLength = static_cast<std::int64_t>(start);
    }
    // An empty file is not unusable. A non-empty one is unusable when no begin record was applied.
    contents.Unusable = !bytes.empty() && !contents.Begin;
    return contents;
}

// Numbers are the 1-based positions in the base as it stands.
void NumberQuestions(QuestionBase& base) {
    for (size_t i = 0; i < base.Questions.size(); ++i)
        base.Questions[i].Number = static_cast<int>(i + 1);
}

// Moves each drawn number into place with a swap, searching only from position k on. A number that
// is missing from the base, or repeated, fails. For numbers {3,1} over [1,2,3]: the first swap
// gives [3,2,1] and the second gives [3,1,2]. Ticks are then cleared and replayed in order, so the
// last tick of an answer wins.
bool RestoreDrawnQuestions(QuestionBase& base, const JournalContents& journal) {
    if (!journal.Begin)
        return false;
    const std::vector<int>& numbers = journal.Begin->QuestionNumbers;
    for (size_t k = 0; k < numbers.size(); ++k) {
        size_t at = k;
        while (at < base.Questions.size() && base.Questions[at].Number != numbers[k])
            ++at;
        if (at == base.Questions.size())
            return false;
        std::swap(base.Questions[k], base.Questions[at]);
    }
    for (Question& question : base.Questions)
        for (Answer& answer : question.Answers)
            answer.Chosen = false;
    for (const JournalTick& tick : journal.Ticks) {
        // A tick's question is its position in the drawn order, from 1 to the drawn count, not its
        // number in the base.
        if (tick.Question < 1 || tick.Question > static_cast<int>(numbers.size()))
            return false;
        Question& question = base.Questions[static_cast<size_t>(tick.Question - 1)];
        if (tick.Answer < 1 || tick.Answer > question.AnswerCount())
            return false;
        question.Answers[static_cast<size_t>(tick.Answer - 1)].Chosen = tick.Chosen;
    }
    return true;
}

AttemptJournal::~AttemptJournal() {
    Close();
}

// Setting -1 marks the journal closed, so Append fails until Begin or Continue opens it again.
void AttemptJournal::Close() {
    if (fd_ >= 0)
        static_cast<void>(sys::CloseFile(fd_));
    fd_ = -1;
}

// Any old file is removed first, because CreateNew needs a fresh file. Mode 0600 gives read and
// write to the owner only. A failed create_directories shows up as a failed open.
bool AttemptJournal::Begin(const JournalBegin& begin) {
    Close();
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    sys::RemoveFile(file_);
    // whole_ is reset so that the begin record goes at offset 0.
    fd_ = sys::OpenFile(file_, sys::OpenMode::CreateNew, 0600);
    whole_ = 0;
    return fd_ >= 0 && Append(Record(BeginFields(begin)));
}

bool AttemptJournal::Continue() {
    Close();
    // The journal is read only to learn WholeLength, the end of its last whole record.
    const JournalContents contents = ReadJournal(file_);
    fd_ = sys::OpenFile(file_, sys::OpenMode::WriteExisting);
    whole_ = contents.WholeLength;
    // A record cut short by the crash is dropped, so the next one starts on a line of its own.
    return fd_ >= 0 && sys::TruncateFile(fd_, whole_);
}

bool AttemptJournal::RecordIdentity(const JournalIdentity& identity) {
    return Append(Record({"I", identity.AttemptId, std::to_string(identity.BeganAt),
                          std::to_string(identity.FirstDeadline)}));
}

bool AttemptJournal::RecordTick(const JournalTick& tick) {
    return Append(Record({"T", std::to_string(tick.Question), std::to_string(tick.Answer),
                          tick.Chosen ? "1" : "0"}));
}

bool AttemptJournal::RecordDeadline(std::int64_t deadline) {
    return Append(Record({"D", std::to_string(deadline)}));
}

bool AttemptJournal::RecordWindowEvent(const WindowEventRecord& event) {
    return Append(
        Record({"W", std::to_string(event.Time), std::string(WindowEventWord(event.What))}));
}

bool AttemptJournal::RecordEnd(const std::vector<std::string>& rowLines) {
    std::vector<std::string> fields{"E"};
    fields.insert(fields.end(), rowLines.begin(), rowLines.end());
    return Append(Record(fields));
}

// Each record goes right after the last whole one: a record that failed half way (a full disk)
// is cut off again, so it can never hide the records written after it.
bool AttemptJournal::Append(const std::string& record) {
    if (fd_ < 0)
        return false;
    // The sync comes before whole_ moves on, so a record counted as written is already on disk.
    if (sys::WriteAllAt(fd_, record, whole_) && sys::SyncFile(fd_)) {
        whole_ += static_cast<std::int64_t>(record.size());
        return true;
    }
    static_cast<void>(sys::TruncateFile(fd_, whole_));
    return false;
}

void AttemptJournal::Remove() {
    Close();
    sys::RemoveFile(file_);
}

SetAsideResult SetJournalAside(const std::filesystem::path& file, std::int64_t now) {
    std::filesystem::path aside = file;
    // The name gets the time and ".aside" appended, so "j.dat" at 12345 becomes
    // "j.dat.12345.aside". On failure the path is empty and errno is returned.
    aside += "." + std::to_string(now) + ".aside";
    if (!sys::RenameFile(file, aside))
        return {{}, errno};
    return {aside, 0};
}

} // namespace qv
