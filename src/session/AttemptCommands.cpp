/*
 * Turns the window's commands and the engine's replies into length-prefixed text and back, and
 * runs one command against an AttemptEngine. One Fields overload per type walks its members in a
 * fixed order. Writer and Reader both go through that same walk, so the byte layout is exactly the
 * order of those calls. Encode writes the variant's index and then its fields; DecodeCommand reads
 * the index, reads only the matching alternative, and refuses input with bytes left over. Execute
 * hands each alternative to the engine, then fills in the state every reply carries, and adds the
 * question page when the command showed one.
 */
#include "session/AttemptCommands.h"

#include "cipher/Blowfish.h"
#include "common/Errors.h"
#include "common/StrictInteger.h"
#include "common/SystemFile.h"
#include "session/BaseLoader.h"
#include "session/ProtocolSave.h"

#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>

namespace qv {
namespace {

// Every encoded command or reply starts with these bytes, and Reader refuses input that lacks
// them.
constexpr std::string_view VersionLine = "QVA5\n";

// Merges lambdas into one visitor, so Execute can give std::visit a separate handler for each
// alternative.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
// clang 14, which builds the fuzz targets, does not deduce an aggregate's arguments by itself.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Writes fields: each as its byte count, a colon and the bytes.
class Writer {
public:
    Writer() : bytes_(VersionLine) {}

    // "abc" becomes "3:abc" and an empty text becomes "0:". The length prefix lets a field hold
    // colons or newlines.
    void operator()(std::string_view text) {
        bytes_ += std::to_string(text.size());
        bytes_ += ':';
        bytes_ += text;
    }
    void operator()(const std::string& text) { (*this)(std::string_view(text)); }
    void operator()(bool value) { (*this)(std::string_view(value ? "1" : "0")); }
    void operator()(std::int64_t value) { (*this)(std::to_string(value)); }
    void operator()(int value) { (*this)(std::int64_t{value}); }
    // Without a precision, std::to_chars writes the shortest text that std::from_chars reads back
    // as the same double.
    void operator()(double value) {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, value);
        (*this)(std::string_view(text, static_cast<size_t>(result.ptr - text)));
    }

    [[nodiscard]] std::string Take() { return std::move(bytes_); }
    // Lets the templates shared with Reader call Fail. When writing it does nothing, so a Settings
    // whose mark lists differ in length is still written, and is refused only when it is read.
    static void Fail() {} // what is written is whole

private:
    std::string bytes_;
};

// Reads the fields back; the first malformed one spoils the whole input.
class Reader {
public:
    // Input over EncodedSizeLimit, or without the version line, starts with ok_ false, so every
    // later read returns at once.
    explicit Reader(std::string_view bytes) : rest_(bytes) {
        ok_ = bytes.size() <= EncodedSizeLimit && rest_.starts_with(VersionLine);
        if (ok_)
            rest_.remove_prefix(VersionLine.size());
    }

    void operator()(std::string& text) {
        std::string_view field;
        if (Field(field))
            text.assign(field);
    }
    void operator()(bool& value) {
        std::string_view field;
        if (!Field(field))
            return;
        // Only "0" and "1" are accepted. Any other text clears ok_, and the value written then is
        // thrown away with the rest of the input.
        ok_ = field == "0" || field == "1";
        value = field == "1";
    }
    void operator()(std::int64_t& value) {
        std::string_view field;
        if (Field(field))
            ok_ = Whole(field, value);
    }
    // Read as 64 bits and then range-checked, so "3000000000" fails instead of wrapping. The cast
    // below runs even then, but ok_ is already false.
    void operator()(int& value) {
        std::int64_t wide = 0;
        (*this)(wide);
        ok_ = ok_ && wide >= std::numeric_limits<int>::min() &&
              wide <= std::numeric_limits<int>::max();
        value = static_cast<int>(wide);
    }
    void operator()(double& value) {
        std::string_view field;
        if (!Field(field))
            return;
        const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
        // The whole field must be the number: "1.5x" stops parsing early and is refused.
        ok_ = result.ec == std::errc{} && result.ptr == field.data() + field.size();
    }

    // True when every field was whole and nothing is left over.
    [[nodiscard]] bool Finished() const { return ok_ && rest_.empty(); }
    // Ok covers only what has been read so far; Finished also needs the input used up.
    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] std::size_t Remaining() const { return rest_.size(); }
    void Fail() { ok_ = false; }

private:
    static bool Whole(std::string_view text, std::int64_t& value) {
        return ParseStrictInteger(text, value, Sign::Allowed);
    }

    // The size before the colon may be at most 10 characters and must have no minus sign. It must
    // also fit in what follows the colon. With rest "5:hello3:abc", colon is 1, size is 5, the
    // field is "hello", and "3:abc" is left. "5:hi" fails because 5 is more than the 2 bytes left.
    // rest_.size() - colon - 1 cannot go below zero, as colon lies inside rest_.
    bool Field(std::string_view& field) {
        if (!ok_)
            return false;
        const size_t colon = rest_.find(':');
        std::int64_t size = 0;
        ok_ = colon != std::string_view::npos && colon <= 10 &&
              rest_.substr(0, colon).find('-') == std::string_view::npos &&
              Whole(rest_.substr(0, colon), size) &&
              static_cast<std::uint64_t>(size) <= rest_.size() - colon - 1;
        if (!ok_)
            return false;
        field = rest_.substr(colon + 1, static_cast<size_t>(size));
        rest_.remove_prefix(colon + 1 + static_cast<size_t>(size));
        return true;
    }

    std::string_view rest_;
    bool ok_ = false;
};

// An enumeration travels as its number; one beyond the last is malformed.
template <class IO, class E> void Enum(IO& io, E& value, E last) {
    // When writing, number is the value's own number; when reading, it is overwritten by the
    // field. A number outside 0..last leaves the value as it was and fails the input.
    int number = static_cast<int>(value);
    io(number);
    if (number < 0 || number > static_cast<int>(last))
        io.Fail();
    else
        value = static_cast<E>(number);
}

// A list travels as its length and its items; a length beyond what is left is malformed, as
// each item takes at least a byte. Items are made one at a time as they are read, so that a
// forged length costs no more memory than the bytes that came.
template <class IO, class T, class Item> void List(IO& io, std::vector<T>& items, Item item) {
    std::int64_t count = static_cast<std::int64_t>(items.size());
    io(count);
    if constexpr (std::is_same_v<IO, Reader>) {
        if (count < 0 || static_cast<std::uint64_t>(count) > io.Remaining()) {
            io.Fail();
            return;
        }
        items.clear();
        // Stops at the first item that fails to read, so a broken list leaves at most one default
        // item behind.
        for (std::int64_t k = 0; k < count && io.Ok(); ++k)
            item(items.emplace_back());
    } else {
        for (T& value : items)
            item(value);
    }
}

template <class IO> void Strings(IO& io, std::vector<std::string>& texts) {
    List(io, texts, [&](std::string& text) { io(text); });
}

template <class IO> void Paths(IO& io, std::vector<std::filesystem::path>& paths) {
    List(io, paths, [&](std::filesystem::path& path) {
        // A path travels as its string() form. When writing, assigning that text back only changes
        // the copy being encoded.
        std::string text = path.string();
        io(text);
        path = text;
    });
}

// The fields of each command, in order; the same list writes and reads.
template <class IO> void Fields(IO& io, std::string& text) {
    io(text);
}
// Declared here so the command overloads below can call Optional before its definition.
template <class IO, class T> void Optional(IO& io, std::optional<T>& value);
template <class IO> void Fields(IO& io, LoadBaseCommand& c) {
    io(c.Path);
    Optional(io, c.Password);
}
template <class IO> void Fields(IO& io, BeginCommand& c) {
    io(c.Examinee.ExamineeName);
    io(c.Examinee.ExamineeGroup);
    io(c.Date);
    io(c.Time);
}
template <class IO> void Fields(IO& io, ShowQuestionCommand& c) {
    io(c.Question);
}
template <class IO> void Fields(IO& io, TickCommand& c) {
    io(c.Answer);
    io(c.Chosen);
}
template <class IO> void Fields(IO& io, ClockTickCommand& c) {
    io(c.LongTime);
}
template <class IO> void Fields(IO& io, EndCommand& c) {
    io(c.DecimalSeparator);
    io(c.ThousandsSeparator);
}
template <class IO> void Fields(IO& io, GiveTimeBackCommand& c) {
    io(c.Password);
}
template <class IO> void Fields(IO& io, SetAsideCommand& c) {
    io(c.Password);
}
template <class IO> void Fields(IO& io, SaveRowCommand& c) {
    io(c.WaitMs);
}
template <class IO> void Fields(IO& io, WindowEventCommand& c) {
    Enum(io, c.Event, WindowEvent::Restored);
}
template <class IO> void Fields(IO& io, AdminCheckCommand& c) {
    io(c.Password);
}
template <class IO> void Fields(IO& io, ReadSettingsCommand& c) {
    io(c.Password);
}
template <class IO> void Fields(IO& io, Settings& s);
template <class IO> void AllFields(IO& io, Settings& s);
template <class IO> void Fields(IO& io, SaveSettingsCommand& c) {
    io(c.Password);
    AllFields(io, c.Settings);
}
template <class IO> void Fields(IO& io, ViewBaseCommand& c) {
    io(c.Password);
    io(c.Name);
    Optional(io, c.BasePassword);
}
template <class IO> void Fields(IO& io, ProtocolPagePosition& p) {
    io(p.Offset);
    // The 32-bit check travels as a 64-bit field, so a value outside 0..4294967295 is refused
    // instead of being cut down.
    std::int64_t check = p.RowCheck;
    io(check);
    if (check < 0 || check > std::numeric_limits<std::uint32_t>::max())
        io.Fail(); // cut to 32 bits, it would name another row
    else
        p.RowCheck = static_cast<std::uint32_t>(check);
}
template <class IO> void Fields(IO& io, ProtocolPageCommand& c) {
    io(c.Password);
    io(c.NameFilter);
    Optional(io, c.Before);
}
template <class IO> void Fields(IO& io, ProtocolRowsPage& p) {
    Strings(io, p.Rows);
    Fields(io, p.Next);
    io(p.AtStart);
}
template <class IO> void Fields(IO& io, ResultsPageStart& k) {
    io(k.EndedAt);
    io(k.AttemptId);
}
template <class IO> void Fields(IO& io, ResultsPageCommand& c) {
    io(c.Password);
    // The filter texts go through a fixed list of pointers, so their order in the bytes follows
    // this list.
    for (std::string* text : {&c.Filter.Group, &c.Filter.Base, &c.Filter.Station})
        io(*text);
    Optional(io, c.Filter.EndedFrom);
    Optional(io, c.Filter.EndedBefore);
    Optional(io, c.After);
}
template <class IO> void Fields(IO& io, ResultsRow& r) {
    Fields(io, r.Key);
    for (std::string& cell : r.Cells)
        io(cell);
}
template <class IO> void Fields(IO& io, std::vector<ResultsRow>& rows) {
    List(io, rows, [&](ResultsRow& row) { Fields(io, row); });
}
// Commands without fields.
template <class IO, class Command> void Fields(IO&, Command&) {}

template <class IO> void Fields(IO& io, ControlStates& c) {
    for (bool* flag : {&c.Prev, &c.Next, &c.List, &c.Setup, &c.Begin, &c.End, &c.Exit, &c.Menus})
        io(*flag);
}

template <class IO> void Fields(IO& io, ShownAnswer& a) {
    io(a.Number);
    io(a.Text);
    io(a.Ticked);
    io(a.MarkedRight);
}

template <class IO> void Fields(IO& io, QuestionPageModel& p) {
    io(p.Discipline);
    io(p.Examinee.ExamineeName);
    io(p.Examinee.ExamineeGroup);
    io(p.QuestionText);
    List(io, p.Answers, [&](ShownAnswer& answer) { Fields(io, answer); });
    io(p.Current);
    io(p.Count);
    io(p.Review);
}

template <class IO> void Fields(IO& io, AttemptGrade& g) {
    io(g.Percent);
    io(g.Mark);
}

template <class IO> void Fields(IO& io, FinishedResult& r) {
    io(r.Examinee.ExamineeName);
    io(r.Examinee.ExamineeGroup);
    io(r.PercentText);
    io(r.Mark);
    io(r.AwayNote);
}

template <class IO> void Fields(IO& io, PendingFlush& f) {
    // A size_t travels as a signed 64-bit field. A negative count read back fails the input,
    // though the cast below still runs.
    std::int64_t waiting = static_cast<std::int64_t>(f.Waiting);
    io(waiting);
    if (waiting < 0)
        io.Fail();
    f.Waiting = static_cast<std::size_t>(waiting);
    Paths(io, f.SetAside);
}

template <class IO> void Fields(IO& io, std::int64_t& value) {
    io(value);
}

// A presence flag comes first. When reading, a default value is emplaced before its fields are
// filled. When the flag says absent, no fields follow.
template <class IO, class T> void Optional(IO& io, std::optional<T>& value) {
    bool present = value.has_value();
    io(present);
    if (present && !value)
        value.emplace();
    if (value)
        Fields(io, *value);
}

template <class IO> void Fields(IO& io, RowSaveStep& s) {
    Enum(io, s.State, SaveState::Pending);
    io(s.PageNote);
    io(s.PendingText);
    Optional(io, s.Flushed);
}

template <class IO> void Fields(IO& io, LoadedBaseInfo& b) {
    io(b.Path);
    io(b.Discipline);
    io(b.QuestionCount);
    Enum(io, b.Encoding, BaseEncoding::Utf16BE);
    io(b.Warning);
    io(b.ResultClosed);
}

template <class IO> void Fields(IO& io, UnfinishedInfo& u) {
    io(u.Examinee.ExamineeName);
    io(u.Examinee.ExamineeGroup);
    io(u.BasePath);
    Enum(io, u.Base, JournalBaseCheck::Same);
}

template <class IO> void Fields(IO& io, DamagedJournalInfo& d) {
    io(d.JournalFile);
    io(d.AsidePath);
    io(d.ErrorReason);
}

// Everything the window shows and locks by; not the passwords, not the protocol's place.
template <class IO> void Fields(IO& io, Settings& s) {
    for (std::string* text : {&s.BackColor, &s.FontColor, &s.FontName})
        io(*text);
    for (int* number : {&s.FontSize, &s.PageScale, &s.QwestCount, &s.Seconds})
        io(*number);
    for (bool* flag : {&s.ShowRAbutton, &s.LockOptions, &s.ALT_TAB, &s.ALT_F4, &s.EXIT, &s.OnTop,
                       &s.FullScreen, &s.ToolBarOnTop, &s.ScreenReader, &s.Menu})
        io(*flag);
    Strings(io, s.MarkDesc);
    Strings(io, s.MarkProc);
    // Each mark name is paired with a percentage by position, so lists of different lengths make
    // the read fail.
    if (s.MarkDesc.size() != s.MarkProc.size())
        io.Fail();
}

template <class IO> void Fields(IO& io, AccountTimeBackCommand& c) {
    io(c.Account);
}
template <class IO> void Fields(IO& io, AccountSetAsideCommand& c) {
    io(c.Account);
}

template <class IO> void Fields(IO& io, AccountAttempt& a) {
    io(a.Account);
    io(a.Examinee.ExamineeName);
    io(a.Examinee.ExamineeGroup);
    io(a.Base);
    io(a.Running);
    io(a.SecondsLeft);
    io(a.WindowConnected);
    io(a.RowBeingSaved);
    io(a.DowntimeSeconds);
}

// Everything the settings file holds, for the administrator's settings dialog.
template <class IO> void AllFields(IO& io, Settings& s) {
    Fields(io, s);
    for (std::string* text : {&s.Password, &s.Password2, &s.ResultFileName, &s.ResultFilePath})
        io(*text);
}

// Wraps the optional so Optional picks AllFields, with its passwords and result file, instead of
// Fields. Only EditableSettings goes through it; StationSettings uses the plain walk.
struct AllSettings {
    std::optional<Settings>& value;
};
template <class IO> void Optional(IO& io, AllSettings settings) {
    bool present = settings.value.has_value();
    io(present);
    if (present && !settings.value)
        settings.value.emplace();
    if (settings.value)
        AllFields(io, *settings.value);
}

template <class IO> void Fields(IO& io, AttemptReply& r) {
    for (bool* flag :
         {&r.Accepted, &r.PasswordRefused, &r.PasswordNeeded, &r.Running, &r.PagesOpen,
          &r.TimeLimited, &r.ClosingLocked, &r.RowBeingSaved, &r.CountdownTicked, &r.TimedOut})
        io(*flag);
    io(r.Error);
    Enum(io, r.State, AttemptState::Review);
    Fields(io, r.Controls);
    Optional(io, r.Page);
    io(r.Countdown);
    io(r.ClockText);
    Optional(io, r.Grade);
    Optional(io, r.Result);
    Optional(io, r.RowSave);
    Optional(io, r.Flushed);
    io(r.RowsWaiting);
    io(r.RowsWaitingStatus);
    io(r.RowsInMemory);
    io(r.RowsInMemoryText);
    Strings(io, r.WaitingRows);
    Strings(io, r.ListTexts);
    Strings(io, r.BaseNames);
    Optional(io, r.StationSettings);
    Optional(io, AllSettings{r.EditableSettings});
    io(r.BaseText);
    io(r.CurrentQuestion);
    Optional(io, r.Base);
    Optional(io, r.Unfinished);
    Optional(io, r.Damaged);
    Optional(io, r.LostSeconds);
    io(r.SetAsidePath);
    io(r.JournalFile);
    List(io, r.Accounts, [&](AccountAttempt& account) { Fields(io, account); });
    io(r.ResultsWaiting);
    io(r.ResultsWaitingText);
    Optional(io, r.ProtocolPage);
    io(r.ResultsReadable);
    Optional(io, r.ResultsRows);
    io(r.EndedByAdministrator);
}

template <std::size_t... Index>
std::optional<AttemptCommand> ReadCommand(Reader& reader, int tag, std::index_sequence<Index...>) {
    std::optional<AttemptCommand> command;
    const auto readOne = [&]<std::size_t I>() {
        std::variant_alternative_t<I, AttemptCommand> alternative;
        Fields(reader, alternative);
        command = std::move(alternative);
    };
    ((tag == static_cast<int>(Index) ? readOne.template operator()<Index>() : void()), ...);
    return command;
}

} // namespace

std::string Encode(const AttemptCommand& command) {
    Writer writer;
    writer(static_cast<int>(command.index()));
    std::visit(
        [&](const auto& alternative) {
            // Fields takes a non-const reference because Reader shares it, so the alternative is
            // copied before writing.
            auto copy = alternative;
            Fields(writer, copy);
        },
        command);
    return writer.Take();
}

std::optional<AttemptCommand> DecodeCommand(std::string_view bytes) {
    Reader reader(bytes);
    // Starts at -1, so a tag that fails to read cannot match any alternative.
    int tag = -1;
    reader(tag);
    if (!reader.Ok())
        return std::nullopt;
    std::optional<AttemptCommand> command =
        ReadCommand(reader, tag, std::make_index_sequence<std::variant_size_v<AttemptCommand>>());
    if (!command || !reader.Finished())
        return std::nullopt;
    return command;
}

std::string Encode(const AttemptReply& reply) {
    Writer writer;
    AttemptReply copy = reply;
    Fields(writer, copy);
    return writer.Take();
}

// Replies carry no tag: the fields of AttemptReply come straight after the version line.
std::optional<AttemptReply> DecodeReply(std::string_view bytes) {
    Reader reader(bytes);
    AttemptReply reply;
    Fields(reader, reply);
    if (!reader.Finished())
        return std::nullopt;
    return reply;
}

namespace {

// The state every reply carries.
void FillState(const AttemptEngine& engine, AttemptReply& reply) {
    reply.State = engine.State();
    reply.Controls = engine.Controls();
    reply.Running = engine.AttemptRunning();
    reply.PagesOpen = engine.PagesOpen();
    reply.TimeLimited = engine.TimeLimited();
    reply.ClosingLocked = engine.ClosingLocked();
    reply.RowBeingSaved = engine.RowBeingSaved();
    reply.Countdown = engine.CountdownNow();
    reply.CurrentQuestion = engine.CurrentQuestion();
    reply.JournalFile = engine.JournalFile().string();
    const PendingRows& pending = engine.Pending();
    reply.RowsInMemory = static_cast<std::int64_t>(pending.HeldInMemory());
    if (reply.RowsInMemory > 0)
        reply.RowsInMemoryText = RowsOnlyInMemoryText(pending);
}

void TellRowsWaiting(const AttemptEngine& engine, std::size_t count, AttemptReply& reply) {
    reply.RowsWaiting = static_cast<std::int64_t>(count);
    if (count > 0)
        reply.RowsWaitingStatus = RowsWaitingStatus(count, engine.Pending());
}

// No save step means nothing to save, and the reply stays unaccepted. While the step is Waiting,
// only the step goes back. Otherwise the result goes too, and the waiting count comes from the
// flush if there was one. It comes from the pending list only when the step ended Pending.
void TellRowSaveStep(AttemptEngine& engine, AttemptReply& reply) {
    reply.RowSave = engine.ContinueRowSave();
    if (!reply.RowSave)
        return;
    reply.Accepted = true;
    if (reply.RowSave->State == SaveState::Waiting)
        return;
    reply.Result = engine.LastResult();
    reply.Flushed = reply.RowSave->Flushed;
    if (reply.Flushed)
        TellRowsWaiting(engine, reply.Flushed->Waiting, reply);
    else if (reply.RowSave->State == SaveState::Pending)
        TellRowsWaiting(engine, engine.Pending().List().size(), reply);
}

// The waiting count and its status text come from the flush just made.
void Flush(AttemptEngine& engine, AttemptReply& reply) {
    reply.Flushed = engine.FlushPendingRows();
    TellRowsWaiting(engine, reply.Flushed->Waiting, reply);
}

// Going on with other questions than those drawn would be no continuation: the journal is kept
// for the teacher (where it lies, when it cannot be renamed).
void SetChangedJournalAside(AttemptEngine& engine, AttemptReply& reply) {
    // When the journal could not be renamed, the path reported is where it still lies.
    reply.SetAsidePath = engine.SetJournalAside().value_or(engine.JournalFile()).string();
}

// Refused while an attempt runs. The password callback sets PasswordNeeded only when the file asks
// for a password and the command brought none. A warning is made only when the base has no
// questions. An Exception from reading becomes the reply's error text, and the reply stays
// unaccepted.
void LoadBase(AttemptEngine& engine, const LoadBaseCommand& c, AttemptReply& reply) {
    if (engine.AttemptRunning())
        return;
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CBC);
    try {
        std::optional<LoadedBase> loaded = ReadBaseFile(c.Path, cipher, [&] {
            reply.PasswordNeeded = !c.Password;
            return c.Password;
        });
        if (!loaded)
            return;
        const int count = loaded->Base.QuestionCount();
        const bool closed = engine.BaseLoaded(std::move(loaded->Base), c.Path, loaded->FileHash);
        reply.Base = LoadedBaseInfo{engine.BasePath().string(),
                                    engine.BaseDiscipline(),
                                    engine.BaseQuestionCount(),
                                    loaded->Encoding,
                                    count == 0 ? NoQuestionsText(c.Path, loaded->Problems) : "",
                                    closed};
        reply.Accepted = true;
    } catch (const Exception& error) {
        reply.Error = error.UserText();
    }
}

// At start: a finished attempt only needs its row kept, an unfinished one goes on instead of any
// other; a journal that names no attempt is kept for the teacher, never deleted.
void CheckJournal(AttemptEngine& engine, AttemptReply& reply) {
    if (engine.AttemptRunning())
        return;
    reply.Accepted = true;
    const JournalContents journal = engine.ReadStationJournal();
    if (journal.EndRow) {
        engine.KeepFinishedRow(*journal.EndRow);
    } else if (journal.Unusable) {
        const SetAsideResult aside = engine.SetDamagedJournalAside();
        reply.Damaged = DamagedJournalInfo{engine.JournalFile().string(), aside.Path.string(),
                                           aside.Path.empty() ? sys::ErrorReason(aside.Error) : ""};
    } else if (!journal.Begin) {
        engine.RemoveJournal(); // empty: cut off before its first record was written
    }
    Flush(engine, reply);
    if (!journal.Begin || journal.EndRow)
        return;
    reply.Unfinished = DescribeUnfinished(*journal.Begin);
    if (reply.Unfinished->Base == JournalBaseCheck::Changed)
        SetChangedJournalAside(engine, reply);
}

// Refused while running, or when the journal holds no begin record or already holds an end row.
// When the engine will not resume, the journal is set aside and its path reported.
void Resume(AttemptEngine& engine, AttemptReply& reply) {
    if (engine.AttemptRunning())
        return;
    const JournalContents journal = engine.ReadStationJournal();
    if (!journal.Begin || journal.EndRow)
        return;
    reply.Unfinished = DescribeUnfinished(*journal.Begin);
    reply.Accepted = engine.Resume(journal);
    if (!reply.Accepted) {
        SetChangedJournalAside(engine, reply);
        return;
    }
    // Only a limited attempt has time to give back.
    if (engine.TimeLimited())
        reply.LostSeconds = engine.LostAtResume();
    reply.Page = engine.Page();
}

// Finish fails on a late confirmation, as the existing comment says. Once it succeeds the reply
// stays accepted, even if grading or writing the row throws; the error text then goes back with
// it.
void End(AttemptEngine& engine, const EndCommand& c, AttemptReply& reply) {
    // A late confirmation after a time-out finished the attempt does nothing.
    reply.Accepted = engine.Finish();
    if (!reply.Accepted)
        return;
    // The row is in the journal before the examinee hears that the test is over.
    try {
        reply.Grade = engine.Grade();
        // The row's text is not needed here; the result is taken from LastResult instead.
        static_cast<void>(engine.EndRow(c.DecimalSeparator, c.ThousandsSeparator));
        reply.Result = engine.LastResult();
    } catch (const Exception& error) {
        reply.Error = error.UserText();
    }
}

// Needs an unfinished attempt and the administrator's password. The attempt is described before
// the password check, so even a refused reply names it. Accepted only when renaming gave a path.
void SetAside(AttemptEngine& engine, const SetAsideCommand& c, AttemptReply& reply) {
    const std::optional<JournalBegin> unfinished = engine.UnfinishedAttempt();
    if (!unfinished)
        return;
    reply.Unfinished = DescribeUnfinished(*unfinished);
    reply.PasswordRefused = !engine.AdministratorAllows(c.Password);
    if (reply.PasswordRefused)
        return;
    const std::optional<std::filesystem::path> aside = engine.SetJournalAside();
    reply.Accepted = aside.has_value();
    if (aside)
        reply.SetAsidePath = aside->string();
}

// Only for a running attempt that lost time when it resumed, and only with the administrator's
// password.
void GiveTimeBack(AttemptEngine& engine, const GiveTimeBackCommand& c, AttemptReply& reply) {
    if (!engine.LostAtResume() || !engine.AttemptRunning())
        return;
    reply.PasswordRefused = !engine.AdministratorAllows(c.Password);
    if (!reply.PasswordRefused)
        reply.Accepted = engine.GiveLostTimeBack();
}

} // namespace

UnfinishedInfo DescribeUnfinished(const JournalBegin& begin) {
    return {begin.Examinee, begin.BasePath, AttemptEngine::CheckJournalBase(begin)};
}

// Each handler sets Accepted and, when the engine moved to a question, showsPage. State is filled
// in after the visit, so it reflects what the command changed.
AttemptReply Execute(AttemptEngine& engine, const AttemptCommand& command) {
    AttemptReply reply;
    bool showsPage = false; // the reply carries the question page on show
    std::visit(Overloaded{
                   [&](const LoadBaseCommand& c) { LoadBase(engine, c, reply); },
                   [&](const BeginCommand& c) {
                       // No new attempt while one runs or an unfinished one waits in the journal.
                       // When the question count does not fit, the engine records the refusal and
                       // the reply stays unaccepted.
                       if (engine.AttemptRunning() || engine.UnfinishedAttempt())
                           return;
                       if (!engine.QuestionCountFits()) {
                           engine.RefuseBegin();
                           return;
                       }
                       engine.Begin(c.Examinee, c.Date, c.Time);
                       reply.Accepted = showsPage = true;
                   },
                   [&](const ShowQuestionCommand& c) {
                       reply.Accepted = showsPage = engine.Choose(c.Question);
                   },
                   [&](const TickCommand& c) { reply.Accepted = engine.Tick(c.Answer, c.Chosen); },
                   [&](const NextCommand&) { reply.Accepted = showsPage = engine.Next(); },
                   [&](const PreviousCommand&) { reply.Accepted = showsPage = engine.Previous(); },
                   [&](const FillAnswersCommand&) { reply.Accepted = engine.FillAnswers(); },
                   [&](const ClockTickCommand& c) {
                       const TickOutcome tick = engine.ClockTick(c.LongTime);
                       reply.ClockText = tick.ClockText;
                       // True only on ticks that counted down, as the countdown text is set only
                       // while a test runs.
                       reply.CountdownTicked = tick.CountdownText.has_value();
                       reply.TimedOut = tick.TimedOut;
                       reply.Accepted = true;
                   },
                   [&](const EndCommand& c) { End(engine, c, reply); },
                   [&](const ReviewCommand&) { reply.Accepted = showsPage = engine.EnterReview(); },
                   [&](const GiveTimeBackCommand& c) { GiveTimeBack(engine, c, reply); },
                   [&](const SetAsideCommand& c) { SetAside(engine, c, reply); },
                   [&](const StatusCommand&) {
                       // Where the attempt stands, for a window that (re)connects.
                       reply.Accepted = true;
                       // A reconnecting window gets the page again when question pages are open.
                       showsPage = engine.PagesOpen();
                   },
                   [&](const LoadProtocolCommand&) {
                       const std::optional<std::string> failure = engine.LoadStartProtocol();
                       reply.Accepted = !failure;
                       reply.Error = failure.value_or("");
                   },
                   [&](const CheckJournalCommand&) { CheckJournal(engine, reply); },
                   [&](const ResumeCommand&) { Resume(engine, reply); },
                   [&](const ExpireCommand&) {
                       reply.Accepted = reply.TimedOut = engine.ExpireIfOutOfTime();
                   },
                   [&](const FindUnfinishedCommand&) {
                       if (const std::optional<JournalBegin> unfinished =
                               engine.UnfinishedAttempt())
                           reply.Unfinished = DescribeUnfinished(*unfinished);
                       reply.Accepted = true;
                   },
                   [&](const PrepareBeginCommand&) {
                       // Asks the same as Begin without starting. The refusal is recorded only
                       // when the reason is the question count, not a running attempt.
                       reply.Accepted = !engine.AttemptRunning() && engine.QuestionCountFits();
                       if (!reply.Accepted && !engine.AttemptRunning())
                           engine.RefuseBegin();
                   },
                   [&](const SaveRowCommand& c) {
                       // When SaveEndedRow declines, no step is sent and the reply stays
                       // unaccepted.
                       if (engine.SaveEndedRow(std::chrono::milliseconds(c.WaitMs)))
                           TellRowSaveStep(engine, reply);
                   },
                   [&](const RetryRowSaveCommand&) { TellRowSaveStep(engine, reply); },
                   [&](const GiveUpRowSaveCommand&) {
                       // Accepted tells whether a save was in progress, read before giving up
                       // clears it.
                       reply.Accepted = engine.RowBeingSaved();
                       engine.GiveUpRowSave();
                   },
                   [&](const FlushPendingCommand&) {
                       Flush(engine, reply);
                       reply.Accepted = true;
                   },
                   [&](const WaitingRowsCommand&) {
                       reply.WaitingRows = engine.WaitingRows();
                       reply.Accepted = true;
                   },
                   [&](const QuestionListCommand&) {
                       reply.ListTexts = engine.QuestionListTexts();
                       reply.Accepted = true;
                   },
                   [&](const WindowEventCommand& c) {
                       engine.RecordWindowEvent(c.Event);
                       reply.Accepted = true;
                   },
                   [&](const BaseListCommand&) {}, // the service answers these
                   [&](const StationSettingsCommand&) {},
                   // The administrator's commands are the service's; an engine alone has none.
                   [&](const StationStatusCommand&) {},
                   [&](const AccountTimeBackCommand&) {},
                   [&](const AccountSetAsideCommand&) {},
                   [&](const EndExamCommand&) {},
                   [&](const AdminCheckCommand&) {},
                   [&](const ReadSettingsCommand&) {},
                   [&](const SaveSettingsCommand&) {},
                   [&](const ViewBaseCommand&) {},
                   [&](const ProtocolPageCommand&) {},
                   [&](const ResultsPageCommand&) {},
                   [&](const AbandonCommand&) {
                       // Removes the journal only while an attempt runs; otherwise nothing is
                       // touched.
                       reply.Accepted = engine.AttemptRunning();
                       if (reply.Accepted)
                           engine.RemoveJournal();
                   },
               },
               command);
    // Fills in the state before the page is added, for every command including the empty ones.
    FillState(engine, reply);
    if (showsPage)
        reply.Page = engine.Page();
    return reply;
}

} // namespace qv
