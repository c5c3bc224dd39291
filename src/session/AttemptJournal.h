#pragma once
// The journal of the running attempt: small records appended and flushed to disk at each change,
// so that an attempt survives a crash or a power cut. It holds the examinee, the base (its path and
// a hash of its bytes), the questions drawn in their order, each tick and untick, the deadline in
// wall-clock time, and at the end the grade's protocol row. Each record carries its own checksum:
// a record cut short by a power cut or damaged later is dropped alone, the others still count.

#include "common/FileIo.h"
#include "session/WindowEvents.h"
#include "session/vars.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// How a journal's base hash was made. Journals of older programs hold BaseBytesHash; a journal
// now holds BaseFileHash, made a word at a time, which costs a load far less.
enum class BaseHashKind : std::uint8_t { ByteFnv1a, WordMix };

struct JournalBegin {
    std::string BasePath;       // the path the base was loaded from, as the system spells it
    std::uint64_t BaseHash = 0; // the base file's bytes hashed as HashKind says
    qv::Examinee Examinee;
    std::string RowStart;             // the protocol row as begun (name, group, discipline, start)
    std::int64_t Deadline = 0;        // seconds since 1970 when the time runs out; 0: no limit
    std::vector<int> QuestionNumbers; // the asked questions' numbers in the file, in attempt order
    BaseHashKind HashKind = BaseHashKind::WordMix;

    bool operator==(const JournalBegin&) const = default;
};

// The attempt as the results database names it, recorded right after its begin.
struct JournalIdentity {
    std::string AttemptId;          // made at the begin, kept across restarts
    std::int64_t BeganAt = 0;       // seconds since 1970
    std::int64_t FirstDeadline = 0; // before any time was given back; 0: no limit

    bool operator==(const JournalIdentity&) const = default;
};

struct JournalTick {
    int Question = 0; // position in the attempt, 1 to the asked count
    int Answer = 0;   // answer number in the file
    bool Chosen = false;

    bool operator==(const JournalTick&) const = default;
};

// Everything a journal file holds, in its records that are whole and make sense where they stand.
struct JournalContents {
    std::optional<JournalBegin> Begin;
    std::optional<JournalIdentity> Identity; // none in a journal of an older program
    std::vector<JournalTick> Ticks;
    std::vector<WindowEventRecord> WindowEvents;
    std::optional<std::vector<std::string>> EndRow; // the finished protocol row's lines
    bool DamagedTail = false;                       // the last record was cut short (no line end)
    int DroppedRecords = 0;       // records before the tail that were damaged or out of place
    bool Unusable = false;        // the file holds bytes, but no attempt can be read from them
    std::int64_t WholeLength = 0; // bytes up to the end of the last record with its line end
    std::int64_t LastWritten = 0; // when the journal was last written, seconds since 1970
};

// A 64-bit FNV-1a hash, a byte at a time: each journal record's checksum, and the base hash in
// journals of older programs.
[[nodiscard]] std::uint64_t BaseBytesHash(std::string_view bytes);

// A 64-bit hash of a base file's bytes, eight at a time in four independent lanes: enough to tell
// a base changed on disk from the one the attempt used, at a small part of a load's cost.
[[nodiscard]] std::uint64_t BaseFileHash(std::string_view bytes);

// The base hash of the kind a journal holds.
[[nodiscard]] std::uint64_t BaseHashOf(std::string_view bytes, BaseHashKind kind);

[[nodiscard]] JournalContents ReadJournal(const std::filesystem::path& file);

// Gives each question of a freshly loaded base its number in the file, so the journal can name
// the drawn questions whatever order later draws leave the base in.
void NumberQuestions(QuestionBase& base);

// Puts the asked questions of a journal first, in attempt order, and restores their ticks.
// False when a number is outside the base.
[[nodiscard]] bool RestoreDrawnQuestions(QuestionBase& base, const JournalContents& journal);

class AttemptJournal final {
public:
    explicit AttemptJournal(std::filesystem::path file) : file_(std::move(file)) {}
    ~AttemptJournal();
    AttemptJournal(const AttemptJournal&) = delete;
    AttemptJournal& operator=(const AttemptJournal&) = delete;

    // Starts a new journal (replacing any old one). Each call returns false when the record
    // could not be made durable; the attempt goes on, the journal is then incomplete.
    [[nodiscard]] bool Begin(const JournalBegin& begin);
    // Opens an existing journal to go on appending to it (a continued attempt).
    [[nodiscard]] bool Continue();
    [[nodiscard]] bool RecordIdentity(const JournalIdentity& identity);
    [[nodiscard]] bool RecordTick(const JournalTick& tick);
    // The teacher gave time back: the attempt now ends at this deadline.
    [[nodiscard]] bool RecordDeadline(std::int64_t deadline);
    // Another program covered or minimised the window, or the window is whole again.
    [[nodiscard]] bool RecordWindowEvent(const WindowEventRecord& event);
    [[nodiscard]] bool RecordEnd(const std::vector<std::string>& rowLines);
    // Removes the journal: its attempt has ended and its row is in the protocol or pending.
    void Remove();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] const std::filesystem::path& File() const { return file_; }

private:
    bool Append(const std::string& record);
    void Close();

    std::filesystem::path file_;
    int fd_ = -1;
    std::int64_t whole_ = 0; // bytes up to the end of the last record made durable
};

// Keeps a journal for the teacher under a new name beside it and gives that name.
[[nodiscard]] SetAsideResult SetJournalAside(const std::filesystem::path& file, std::int64_t now);

} // namespace qv
