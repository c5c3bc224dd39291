#include "session/BaseLoader.h"

#include "cipher/EncodedBase.h"
#include "common/AsciiText.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "session/AttemptJournal.h"
#include "session/NotableBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qv {
namespace {

constexpr char EndOfData = 26; // Ctrl+Z
constexpr std::string_view DisciplineMarker = "<DISCIPLINE>";
constexpr std::string_view QuestionMarker = "/\\";

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Stripped(std::string_view line) {
    while (!line.empty() && IsBlankOrControl(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlankOrControl(line.back()))
        line.remove_suffix(1);
    return line;
}

// Where the discipline marker starts in the line, in any letter case; npos when it is absent.
size_t FindDisciplineMarker(std::string_view line) {
    for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
        const std::string_view candidate = line.substr(at, DisciplineMarker.size());
        if (EqualsIgnoreAsciiCase(candidate, DisciplineMarker))
            return at;
    }
    return std::string_view::npos;
}

bool StartsAnswer(std::string_view line) {
    return !line.empty() && (line.front() == '+' || line.front() == '-');
}

// The stripped lines of the data with their physical line numbers. Views into the data, so
// reading a line allocates nothing. One pass over the bytes finds the line ends, the end of the
// data, a bare line feed and the end marker.
//
// A text with no carriage return at all comes from a system whose lines end in a line feed: there
// the line feed ends the line. With any carriage return the format's rule holds exactly.
class LineReader final {
public:
    LineReader(std::string_view bytes, NotableBytes::Hashing hashing)
        : data_(bytes), notable_(bytes, hashing), lineEnd_(HasCarriageReturn(bytes) ? '\r' : '\n') {
    }

    [[nodiscard]] bool Next(std::string_view& line) {
        if (position_ < data_.size() && data_[position_] == EndOfData)
            data_ = data_.substr(0, position_); // the data ends right after the last line
        if (position_ >= data_.size())
            return false;
        const size_t start = position_;
        ++number_;
        const size_t end = ScanLine(start);
        line = Stripped(data_.substr(start, end - start));
        position_ = end + 1;
        // In a text whose lines end in carriage returns, the line feed after one belongs to it.
        if (lineEnd_ == '\r' && position_ < data_.size() && data_[position_] == '\n')
            ++position_;
        return true;
    }

    [[nodiscard]] int Number() const { return number_; }

    // The line holding the first line feed without a carriage return before it, in a text whose
    // other lines end in carriage returns; 0 when there is none.
    [[nodiscard]] int BareLineFeedLine() const { return bareLineFeedLine_; }

    // True when the current line holds the end marker "\/" anywhere. Stripping takes only
    // characters up to 32 from the ends, so the raw line holds the marker exactly when the
    // stripped one does.
    [[nodiscard]] bool LineHasEndMarker() const { return hasEndMarker_; }

    // True when a line read so far holds a character 0.
    [[nodiscard]] bool ZeroByteRead() const { return zeroByteRead_; }

    // Where the data ends: its size, or the place of the Ctrl+Z once it is met.
    [[nodiscard]] size_t DataEnd() const { return data_.size(); }

    // BaseFileHash of the whole text, when the reader was made to hash it.
    [[nodiscard]] std::uint64_t FileHash() { return notable_.FileHash(); }

private:
    // Where the line from start ends (its line end, Ctrl+Z or the end of the data), noting on
    // the way a bare line feed and the end marker.
    size_t ScanLine(size_t start) {
        hasEndMarker_ = false;
        size_t end = notable_.NextFrom(start);
        for (; end < data_.size(); end = notable_.NextFrom(end + 1)) {
            const char c = data_[end];
            if (c == lineEnd_)
                break;
            if (c == EndOfData) {
                data_ = data_.substr(0, end);
                break;
            }
            if (c == '\0')
                zeroByteRead_ = true;
            if (c == '\n' && bareLineFeedLine_ == 0)
                bareLineFeedLine_ = number_;
            if (c == '\\' && end + 1 < data_.size() && data_[end + 1] == '/')
                hasEndMarker_ = true;
        }
        return end;
    }

    // A carriage return before the end of the data (Ctrl+Z).
    [[nodiscard]] static bool HasCarriageReturn(std::string_view bytes) {
        const size_t carriageReturn = bytes.find('\r');
        return carriageReturn != std::string_view::npos &&
               bytes.substr(0, carriageReturn).find(EndOfData) == std::string_view::npos;
    }

    std::string_view data_; // up to the end of the data, once it is met
    NotableBytes notable_;  // of the whole text, found as the lines are read
    char lineEnd_;          // the character that ends a line
    size_t position_ = 0;
    int number_ = 0;
    int bareLineFeedLine_ = 0;
    bool hasEndMarker_ = false;
    bool zeroByteRead_ = false;
};

// Reads the base out of a text it owns: the text becomes the base's text store and every question
// and answer text is a view into it. A text of several lines is joined in place, each line
// followed by a blank: the joined text never outgrows the span of its lines, since at least one
// line end lies between two of them, and it is written only over bytes already read. A text
// ending at the end of the data writes one blank past it, so the store holds a spare byte.
class BaseParser final {
public:
    // The text is the first size bytes of the store, which holds a spare byte more.
    BaseParser(std::shared_ptr<char[]> store, size_t size, NotableBytes::Hashing hashing)
        : store_(std::move(store)), size_(size),
          lines_(std::string_view(store_.get(), size), hashing) {}

    [[nodiscard]] ParsedBase Run() {
        // As many questions as the text can hold (a question takes at least its two-character
        // opener), so the table is made once.
        result_.Base.Questions.reserve(std::min<size_t>(MaxQuestions, size_ / 2 + 1));
        std::string_view line;
        while (lines_.Next(line))
            ReadLine(line);
        Finish();
        holdsZeroByte_ = lines_.ZeroByteRead() || HoldsZeroByteAfterData();
        result_.Base.TextStore = std::move(store_);
        return std::move(result_);
    }

    // After Run: true when the text holds a character 0 anywhere, after its end of data too.
    [[nodiscard]] bool HoldsZeroByte() const { return holdsZeroByte_; }

    // After Run: BaseFileHash of the text as it was before the parse joined texts in place, when
    // the parser was made to hash it.
    [[nodiscard]] std::uint64_t FileHash() { return lines_.FileHash(); }

private:
    enum class State : std::uint8_t { BetweenQuestions, QuestionText, Answers };

    [[nodiscard]] bool HoldsZeroByteAfterData() const {
        const std::string_view text(store_.get(), size_);
        return text.find('\0', lines_.DataEnd()) != std::string_view::npos;
    }

    void ReadLine(std::string_view line) {
        switch (state_) {
        case State::BetweenQuestions:
            BetweenQuestionsLine(line);
            break;
        case State::QuestionText:
            QuestionTextLine(line);
            break;
        case State::Answers:
            AnswerLine(line);
            break;
        }
    }

    void BetweenQuestionsLine(std::string_view line) {
        const size_t marker = FindDisciplineMarker(line);
        if (marker != std::string_view::npos)
            result_.Base.Discipline.assign(line.substr(marker + DisciplineMarker.size()));
        if (line.starts_with(QuestionMarker)) {
            OpenQuestion();
            QuestionTextLine(line.substr(QuestionMarker.size()));
        }
    }

    void QuestionTextLine(std::string_view line) {
        if (StartsAnswer(line)) {
            state_ = State::Answers;
            AnswerLine(line);
            return;
        }
        if (question_->Text.empty())
            StartText(line);
        else
            AppendToText(line);
        AppendBlank();
        question_->Text = ItemText::ViewOf(TextSoFar());
    }

    void AnswerLine(std::string_view line) {
        if (lines_.LineHasEndMarker())
            CloseQuestion();
        else if (StartsAnswer(line))
            OpenAnswer(line.front() == '+', line.substr(1));
        else
            ContinueAnswer(line);
    }

    void OpenQuestion() {
        ++questionNumber_;
        questionLine_ = lines_.Number();
        answerNumber_ = 0;
        hasRightAnswer_ = false;
        state_ = State::QuestionText;
        if (questionNumber_ <= MaxQuestions) {
            question_ = &result_.Base.Questions.emplace_back();
            // Questions of a base mostly have as many answers as the one before: then each
            // question's table is made once, at its size.
            question_->Answers.reserve(lastAnswerCount_);
            return;
        }
        // A question beyond the table is still read, so that its own problems are found too.
        if (questionNumber_ == MaxQuestions + 1)
            Report(BaseProblemKind::TooManyQuestions, questionLine_);
        surplus_ = Question{};
        question_ = &surplus_;
    }

    void OpenAnswer(bool right, std::string_view firstLine) {
        ++answerNumber_;
        hasRightAnswer_ = hasRightAnswer_ || right;
        answerLines_ = 1;
        if (answerNumber_ > MaxAnswers) {
            if (answerNumber_ == MaxAnswers + 1)
                Report(BaseProblemKind::TooManyAnswers, lines_.Number());
            answer_ = nullptr;
            return;
        }
        StartText(firstLine);
        answer_ = &question_->Answers.emplace_back(Answer{ItemText::ViewOf(firstLine), right});
        ++(right ? question_->RightCount : question_->WrongCount);
    }

    // A continued answer is all of its lines, the first one included, each followed by a blank.
    void ContinueAnswer(std::string_view line) {
        if (answer_ != nullptr) {
            if (answerLines_ == 1)
                AppendBlank();
            AppendToText(line);
            AppendBlank();
            answer_->Text = ItemText::ViewOf(TextSoFar());
        }
        ++answerLines_;
    }

    // The text being read starts at the line, where it lies in the store.
    void StartText(std::string_view line) {
        textStart_ = store_.get() + (line.data() - store_.get());
        textSize_ = line.size();
    }

    void AppendToText(std::string_view line) {
        std::memmove(textStart_ + textSize_, line.data(), line.size());
        textSize_ += line.size();
    }

    void AppendBlank() { textStart_[textSize_++] = ' '; }

    [[nodiscard]] std::string_view TextSoFar() const { return {textStart_, textSize_}; }

    void CloseQuestion() {
        CheckQuestionContent();
        lastAnswerCount_ = question_->Answers.size();
        state_ = State::BetweenQuestions;
        question_ = nullptr;
        answer_ = nullptr;
    }

    void CheckQuestionContent() {
        if (answerNumber_ == 0)
            Report(BaseProblemKind::NoAnswers, questionLine_);
        else if (!hasRightAnswer_)
            Report(BaseProblemKind::NoRightAnswer, questionLine_);
    }

    // The data may end in any state. A question still open is kept as it was read.
    void Finish() {
        if (state_ != State::BetweenQuestions) {
            Report(BaseProblemKind::OpenAtEnd, questionLine_);
            CloseQuestion();
        }
        if (questionNumber_ == 0)
            result_.Problems.push_back({BaseProblemKind::EmptyBase, 0, 0});
        if (lines_.BareLineFeedLine() != 0)
            result_.Problems.push_back(
                {BaseProblemKind::MixedLineEnds, lines_.BareLineFeedLine(), 0});
        std::ranges::stable_sort(result_.Problems, {}, &BaseProblem::Line);
    }

    void Report(BaseProblemKind kind, int line) {
        result_.Problems.push_back({kind, line, questionNumber_});
    }

    std::shared_ptr<char[]> store_;
    size_t size_;
    LineReader lines_;
    ParsedBase result_;
    State state_ = State::BetweenQuestions;
    Question* question_ = nullptr; // the question being read: in the base or the surplus one
    Answer* answer_ = nullptr;     // the answer being read; null beyond MaxAnswers
    Question surplus_;
    size_t lastAnswerCount_ = 0; // of the question read last
    char* textStart_ = nullptr;  // the text being read, in the store
    size_t textSize_ = 0;
    int questionNumber_ = 0;
    int questionLine_ = 0;
    int answerNumber_ = 0;
    int answerLines_ = 0;
    bool hasRightAnswer_ = false;
    bool holdsZeroByte_ = false;
};

// A copy of the text in a buffer with the parser's spare byte.
FileBuffer TextStoreOf(std::string_view text) {
    FileBuffer store{std::make_shared_for_overwrite<char[]>(text.size() + 1), text.size()};
    std::memcpy(store.Bytes.get(), text.data(), text.size());
    return store;
}

bool BaseFileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

std::string Number(int n) {
    return std::to_string(n);
}

} // namespace

std::string BaseProblem::Message() const {
    const std::string question = Utf8ToCp1251("Вопрос ") + Number(QuestionNumber);
    const std::string atLine = Utf8ToCp1251(" (строка ") + Number(Line) + ")";
    switch (Kind) {
    case BaseProblemKind::NoAnswers:
        return question + atLine + Utf8ToCp1251(": нет ни одного ответа.");
    case BaseProblemKind::NoRightAnswer:
        return question + atLine + Utf8ToCp1251(": нет ни одного верного ответа (строки с «+»).");
    case BaseProblemKind::TooManyQuestions:
        return Utf8ToCp1251("В базе больше ") + Number(MaxQuestions) +
               Utf8ToCp1251(" вопросов: вопрос ") + Number(QuestionNumber) + atLine +
               Utf8ToCp1251(" не помещается.");
    case BaseProblemKind::TooManyAnswers:
        return question + Utf8ToCp1251(": больше ") + Number(MaxAnswers) +
               Utf8ToCp1251(" ответов, ответ ") + Number(MaxAnswers + 1) + atLine +
               Utf8ToCp1251(" не помещается.");
    case BaseProblemKind::OpenAtEnd:
        return question + atLine +
               Utf8ToCp1251(": файл кончился, а вопрос не закрыт строкой «\\/».");
    case BaseProblemKind::MixedLineEnds:
        return Utf8ToCp1251("Строка ") + Number(Line) +
               Utf8ToCp1251(": в файле одни строки кончаются возвратом каретки (CR), а другие "
                            "только переводом строки (LF); строки, разделённые одним LF, "
                            "читаются как одна. Сохраните файл с одинаковыми концами строк.");
    case BaseProblemKind::EmptyBase:
        break;
    }
    return Utf8ToCp1251("В базе нет ни одного вопроса (строки, начинающейся с «/\\»).");
}

bool BaseProblem::ExceedsLimits() const {
    return Kind == BaseProblemKind::TooManyQuestions || Kind == BaseProblemKind::TooManyAnswers;
}

ParsedBase ParseBase(std::string_view bytes) {
    const FileBuffer text = TextStoreOf(bytes);
    return BaseParser(text.Bytes, text.Size, NotableBytes::Hashing::None).Run();
}

namespace {

void RefuseOverLimits(const std::vector<BaseProblem>& problems) {
    const auto refused = std::ranges::find_if(problems, &BaseProblem::ExceedsLimits);
    if (refused != problems.end())
        throw Exception(refused->Message() + Utf8ToCp1251(" База не загружена."));
}

// Checked before the file is read: a device or a pipe never ends, and a huge file would be held
// in memory whole.
void RefuseOversizedFile(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        throw EFileError(Utf8ToCp1251("Файл ") + PathText(path) +
                         Utf8ToCp1251(" не загружен: это не обычный файл."));
    if (size > MaxBaseFileSize)
        throw EFileError(Utf8ToCp1251("Файл ") + PathText(path) +
                         Utf8ToCp1251(" не загружен: он больше 16 МБ, а база вопросов не бывает "
                                      "такой большой. Выберите файл базы (*.ask или *.csk)."));
}

} // namespace

QuestionBase ParseBaseForLoading(std::string_view bytes) {
    ParsedBase parsed = ParseBase(bytes);
    RefuseOverLimits(parsed.Problems);
    return std::move(parsed.Base);
}

namespace {

// A base file's plain bytes, from the one read of the file, and the hash of an enciphered file
// as it lies on disk (the attempt journal's check that the base did not change). The bytes are
// followed by the parser's spare byte.
struct BaseFileBytes {
    FileBuffer Plain;
    std::optional<std::uint64_t> FileHash; // none: the plain bytes are the file's, not hashed yet
};

std::optional<BaseFileBytes> ReadBaseFileBytes(const std::filesystem::path& path, TBlowfish& fcr,
                                               const BasePasswordPrompt& askPassword) {
    if (!BaseFileExists(path))
        throw EFileError(Utf8ToCp1251("Файл ") + PathText(path) +
                         Utf8ToCp1251(" с базами вопросов не найден."));
    RefuseOversizedFile(path);
    if (!IsEncodedBasePath(path)) {
        return BaseFileBytes{ReadFileBuffer(path, 1), std::nullopt};
    }
    const std::optional<std::string> password = askPassword();
    if (!password)
        return std::nullopt;
    // Deciphered where it was read, hashed as it lay on disk on the way.
    FileBuffer bytes = ReadFileBuffer(path, 1);
    const DecodedBase decoded =
        DecodeBaseInPlaceHashed(fcr, {bytes.Bytes.get(), bytes.Size}, *password);
    bytes.Size = decoded.PlainSize;
    return BaseFileBytes{std::move(bytes), decoded.FileHash};
}

struct BaseFileText {
    FileBuffer Text; // windows-1251, followed by the parser's spare byte
    BaseEncoding Encoding = BaseEncoding::Windows1251;
    std::optional<std::uint64_t> FileHash; // none: the text is the file's bytes, not hashed yet
};

// The file's text decoded, not yet checked for a character 0.
std::optional<BaseFileText> ReadBaseFileText(const std::filesystem::path& path, TBlowfish& fcr,
                                             const BasePasswordPrompt& askPassword) {
    std::optional<BaseFileBytes> bytes = ReadBaseFileBytes(path, fcr, askPassword);
    if (!bytes)
        return std::nullopt;
    const BaseEncoding encoding = EncodingOf(bytes->Plain.View());
    if (encoding == BaseEncoding::Windows1251)
        return BaseFileText{std::move(bytes->Plain), encoding, bytes->FileHash};
    const std::uint64_t hash =
        bytes->FileHash ? *bytes->FileHash : BaseFileHash(bytes->Plain.View());
    return BaseFileText{TextStoreOf(DecodeBaseText(bytes->Plain.View()).Text), encoding, hash};
}

// A text holding a character 0 is no text base: a binary file, or an encoded base deciphered
// with a wrong password.
void RefuseZeroBytes(const std::filesystem::path& path, bool holdsZeroByte) {
    if (holdsZeroByte)
        throw Exception(Utf8ToCp1251("Файл ") + PathText(path) +
                        (IsEncodedBasePath(path)
                             ? Utf8ToCp1251(" не загружен: после расшифровки в нём не текст "
                                            "(нулевые байты). Вероятно, пароль неверный.")
                             : Utf8ToCp1251(" не загружен: это не текст, а двоичный файл "
                                            "(в нём есть нулевые байты). Выберите файл базы.")));
}

} // namespace

std::optional<std::string> ReadBaseBytes(const std::filesystem::path& path, TBlowfish& fcr,
                                         const BasePasswordPrompt& askPassword) {
    std::optional<BaseFileBytes> bytes = ReadBaseFileBytes(path, fcr, askPassword);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->Plain.View());
}

std::optional<BaseText> ReadBaseText(const std::filesystem::path& path, TBlowfish& fcr,
                                     const BasePasswordPrompt& askPassword) {
    std::optional<BaseFileText> text = ReadBaseFileText(path, fcr, askPassword);
    if (!text)
        return std::nullopt;
    const std::string_view decoded = text->Text.View();
    RefuseZeroBytes(path, decoded.find('\0') != std::string_view::npos);
    return BaseText{std::string(decoded), text->Encoding};
}

std::optional<LoadedBase> ReadBaseFile(const std::filesystem::path& path, TBlowfish& fcr,
                                       const BasePasswordPrompt& askPassword) {
    std::optional<BaseFileText> text = ReadBaseFileText(path, fcr, askPassword);
    if (!text)
        return std::nullopt;
    // The parser looks at every byte anyway: it finds a character 0 on the way.
    // A file read as it is gets hashed by the parser on its way through the bytes.
    BaseParser parser(std::move(text->Text.Bytes), text->Text.Size,
                      text->FileHash ? NotableBytes::Hashing::None
                                     : NotableBytes::Hashing::FileHash);
    ParsedBase parsed = parser.Run();
    RefuseZeroBytes(path, parser.HoldsZeroByte());
    RefuseOverLimits(parsed.Problems);
    const std::uint64_t hash = text->FileHash ? *text->FileHash : parser.FileHash();
    return LoadedBase{std::move(parsed.Base), text->Encoding, std::move(parsed.Problems), hash};
}

std::string NoQuestionsText(const std::filesystem::path& path,
                            const std::vector<BaseProblem>& problems) {
    std::string text = Utf8ToCp1251("В файле ") + PathText(path) +
                       Utf8ToCp1251(" нет ни одного вопроса (строки, начинающейся с «/\\»).");
    for (const BaseProblem& problem : problems)
        if (problem.Kind == BaseProblemKind::MixedLineEnds)
            text += "\r\n\r\n" + problem.Message();
    return text;
}

} // namespace qv
