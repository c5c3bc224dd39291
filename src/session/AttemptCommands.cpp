#include "session/AttemptCommands.h"

#include "cipher/Blowfish.h"
#include "common/Errors.h"
#include "common/StrictInteger.h"
#include "session/BaseLoader.h"

#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>

namespace qv {
namespace {

constexpr std::string_view VersionLine = "QVA1\n";

template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
// clang 14, which builds the fuzz targets, does not deduce an aggregate's arguments by itself.
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Writes fields: each as its byte count, a colon and the bytes.
class Writer {
public:
    Writer() : bytes_(VersionLine) {}

    void operator()(std::string_view text) {
        bytes_ += std::to_string(text.size());
        bytes_ += ':';
        bytes_ += text;
    }
    void operator()(const std::string& text) { (*this)(std::string_view(text)); }
    void operator()(bool value) { (*this)(std::string_view(value ? "1" : "0")); }
    void operator()(std::int64_t value) { (*this)(std::to_string(value)); }
    void operator()(int value) { (*this)(std::int64_t{value}); }
    void operator()(double value) {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, value);
        (*this)(std::string_view(text, static_cast<size_t>(result.ptr - text)));
    }

    [[nodiscard]] std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads the fields back; the first malformed one spoils the whole input.
class Reader {
public:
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
        ok_ = field == "0" || field == "1";
        value = field == "1";
    }
    void operator()(std::int64_t& value) {
        std::string_view field;
        if (Field(field))
            ok_ = Whole(field, value);
    }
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
        ok_ = result.ec == std::errc{} && result.ptr == field.data() + field.size();
    }

    // True when every field was whole and nothing is left over.
    [[nodiscard]] bool Finished() const { return ok_ && rest_.empty(); }
    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] std::size_t Remaining() const { return rest_.size(); }
    void Fail() { ok_ = false; }

private:
    static bool Whole(std::string_view text, std::int64_t& value) {
        return ParseStrictInteger(text, value, Sign::Allowed);
    }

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

// The fields of each command, in order; the same list writes and reads.
template <class IO> void Fields(IO& io, LoadBaseCommand& c) {
    io(c.Path);
    io(c.Password);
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
template <class IO> void Fields(IO& io, GiveTimeBackCommand& c) {
    io(c.Seconds);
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
    int count = static_cast<int>(p.Answers.size());
    io(count);
    // Each answer takes at least a few bytes: a count beyond what is left is malformed.
    if constexpr (std::is_same_v<IO, Reader>) {
        if (count < 0 || static_cast<std::size_t>(count) > io.Remaining()) {
            io.Fail();
            return;
        }
        p.Answers.resize(static_cast<size_t>(count));
    }
    for (ShownAnswer& answer : p.Answers)
        Fields(io, answer);
    io(p.Current);
    io(p.Count);
    io(p.Review);
}

template <class IO> void Fields(IO& io, AttemptGrade& g) {
    io(g.Percent);
    io(g.Mark);
}

template <class IO, class T> void Optional(IO& io, std::optional<T>& value) {
    bool present = value.has_value();
    io(present);
    if (present && !value)
        value.emplace();
    if (value)
        Fields(io, *value);
}

template <class IO> void Fields(IO& io, AttemptReply& r) {
    io(r.Accepted);
    io(r.Error);
    int state = static_cast<int>(r.State);
    io(state);
    r.State = static_cast<AttemptState>(state);
    Fields(io, r.Controls);
    Optional(io, r.Page);
    io(r.Countdown);
    io(r.TimedOut);
    Optional(io, r.Grade);
    io(r.SetAsidePath);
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
            auto copy = alternative;
            Fields(writer, copy);
        },
        command);
    return writer.Take();
}

std::optional<AttemptCommand> DecodeCommand(std::string_view bytes) {
    Reader reader(bytes);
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

std::optional<AttemptReply> DecodeReply(std::string_view bytes) {
    Reader reader(bytes);
    AttemptReply reply;
    Fields(reader, reply);
    const int state = static_cast<int>(reply.State);
    if (!reader.Finished() || state < 0 || state > static_cast<int>(AttemptState::Review))
        return std::nullopt;
    return reply;
}

AttemptReply Execute(AttemptEngine& engine, const AttemptCommand& command) {
    AttemptReply reply;
    std::visit(
        Overloaded{
            [&](const LoadBaseCommand& c) {
                if (engine.AttemptRunning())
                    return;
                TBlowfish cipher;
                cipher.SetCipherMode(TCipherMode::CBC);
                try {
                    std::optional<LoadedBase> loaded = ReadBaseFile(
                        c.Path, cipher, [&] { return std::optional<std::string>(c.Password); });
                    if (!loaded)
                        return;
                    static_cast<void>(
                        engine.BaseLoaded(std::move(loaded->Base), c.Path, loaded->FileHash));
                    reply.Accepted = true;
                } catch (const Exception& error) {
                    reply.Error = error.what();
                }
            },
            [&](const BeginCommand& c) {
                if (engine.AttemptRunning())
                    return;
                if (!engine.QuestionCountFits()) {
                    engine.RefuseBegin();
                    return;
                }
                engine.Begin(c.Examinee, c.Date, c.Time);
                reply.Accepted = true;
            },
            [&](const ShowQuestionCommand& c) { reply.Accepted = engine.Choose(c.Question); },
            [&](const TickCommand& c) { reply.Accepted = engine.Tick(c.Answer, c.Chosen); },
            [&](const NextCommand&) { reply.Accepted = engine.Next(); },
            [&](const PreviousCommand&) { reply.Accepted = engine.Previous(); },
            [&](const FillAnswersCommand&) { reply.Accepted = engine.FillAnswers(); },
            [&](const ClockTickCommand& c) {
                reply.TimedOut = engine.ClockTick(c.LongTime).TimedOut;
                reply.Accepted = true;
            },
            [&](const EndCommand&) {
                reply.Accepted = engine.Finish();
                if (!reply.Accepted)
                    return;
                try {
                    reply.Grade = engine.Grade();
                } catch (const Exception& error) {
                    reply.Error = error.what();
                }
            },
            [&](const ReviewCommand&) { reply.Accepted = engine.EnterReview(); },
            [&](const GiveTimeBackCommand& c) {
                reply.Accepted = engine.AttemptRunning() && engine.TimeLimited() && c.Seconds > 0;
                if (reply.Accepted)
                    engine.GiveTimeBack(c.Seconds);
            },
            [&](const SetAsideCommand&) {
                if (!engine.UnfinishedAttempt())
                    return;
                const std::optional<std::filesystem::path> aside = engine.SetJournalAside();
                reply.Accepted = aside.has_value();
                if (aside)
                    reply.SetAsidePath = aside->string();
            },
        },
        command);
    reply.State = engine.State();
    reply.Controls = engine.Controls();
    reply.Page = engine.Page();
    reply.Countdown = engine.CountdownNow();
    return reply;
}

} // namespace qv
