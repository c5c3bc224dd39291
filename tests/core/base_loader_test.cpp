/*
 * Tests for parsing and loading question bases. Grammar cases go through ParseBase and are
 * compared, via Describe, with a model built by Model. The limit and problem tests check the kind,
 * line and question number that the parser reports. The BaseLoaderTest fixture writes files into a
 * temporary folder and loads them through ReadBaseFile, using a password prompt that counts its
 * calls. The remaining tests cover the file hash, the NotableBytes finder, whole-file reads,
 * refusals and the encodings a base may arrive in.
 */
#include "cipher/EncodedBase.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "session/AttemptJournal.h"
#include "session/BaseLoader.h"
#include "session/NotableBytes.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <tuple>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The model as readable UTF-8 lines, so that a failing case shows the whole difference.
std::string Describe(const QuestionBase& base) {
    // Counts and the chosen flag are written too, so a wrong tally shows up even when every text
    // matches. Texts are converted back from windows-1251 so the failure output is readable.
    std::ostringstream out;
    out << "discipline [" << Cp1251ToUtf8(base.Discipline) << "]\n";
    for (const Question& q : base.Questions) {
        out << "question [" << Cp1251ToUtf8(q.Text) << "] right " << q.RightCount << " wrong "
            << q.WrongCount << "\n";
        for (const Answer& a : q.Answers)
            out << "  " << (a.Right ? '+' : '-') << (a.Chosen ? " chosen" : "") << " ["
                << Cp1251ToUtf8(a.Text) << "]\n";
    }
    return out.str();
}

// Answers keep their file order; the bool marks a right answer.
struct ExpectedQuestion {
    std::string text;                                  // UTF-8
    std::vector<std::pair<std::string, bool>> answers; // UTF-8 text, right
};

// Builds the expected base in the form ParseBase produces: texts converted to windows-1251, each
// answer unchosen, and RightCount and WrongCount tallied per answer. For example, {"4", true},
// {"5", false} gives RightCount 1 and WrongCount 1.
QuestionBase Model(std::string_view discipline, const std::vector<ExpectedQuestion>& questions) {
    QuestionBase base;
    base.Discipline = Utf8ToCp1251(discipline);
    for (const ExpectedQuestion& expected : questions) {
        Question& q = base.Questions.emplace_back();
        q.Text = Utf8ToCp1251(expected.text);
        for (const auto& [text, right] : expected.answers) {
            q.Answers.push_back({Utf8ToCp1251(text), right, false});
            // The conditional yields an lvalue, so exactly one of the two counters is incremented.
            ++(right ? q.RightCount : q.WrongCount);
        }
    }
    return base;
}

// Files are written in UTF-8 for readability and converted with Utf8ToCp1251 just before parsing,
// as the base format is windows-1251.
struct GrammarCase {
    const char* name;
    std::string file; // UTF-8 here, windows-1251 when parsed
    std::string discipline;
    std::vector<ExpectedQuestion> questions;
};

// Built once on first use. Each line of question or multi-line answer text adds a space after it,
// and a blank line adds one too: "Строка 1", an empty line and "а \\/ б" become "Строка 1  а \\/ б
// ". A single-line answer gets no trailing space.
const std::vector<GrammarCase>& GrammarCases() {
    static const std::vector<GrammarCase> cases = {
        {"two questions with a discipline",
         "<DISCIPLINE>Физика\r\n/\\Какая единица измерения <b>силы</b>?\r\n+Ньютон\r\n"
         "-Джоуль\r\n-Ватт\r\n\\/\r\n\r\n/\\Сколько будет 2+2?\r\n+4\r\n-5\r\n\\/\r\n",
         "Физика",
         {{"Какая единица измерения <b>силы</b>? ",
           {{"Ньютон", true}, {"Джоуль", false}, {"Ватт", false}}},
          {"Сколько будет 2+2? ", {{"4", true}, {"5", false}}}}},
        {"no question, comments only, blank after the marker kept",
         "  <DISCIPLINE> Химия  \r\nкомментарий\r\n+Да\r\n\\/\r\n",
         " Химия",
         {}},
        {"marker in any case after other text, a later one replaces, not inside a question",
         "<DISCIPLINE>Старое\r\nПредмет: <disCIPline>История\r\n"
         "/\\В\r\n<DISCIPLINE>Нет\r\n+<DISCIPLINE>Нет\r\n\\/\r\n",
         "История",
         {{"В <DISCIPLINE>Нет ", {{"<DISCIPLINE>Нет", true}}}}},
        {"marker and question opener on one line",
         "/\\Тема <discipline>Алгебра\r\n+Да\r\n\\/\r\n",
         "Алгебра",
         {{"Тема <discipline>Алгебра ", {{"Да", true}}}}},
        {"indentation and blanks: the rest after a marker is not stripped again",
         "  /\\ Вопрос  \r\n+  Да\r\n   -Нет\r\n\\/\r\n",
         "",
         {{" Вопрос ", {{"  Да", true}, {"Нет", false}}}}},
        {"multi-line question text with a blank line and markers as plain text",
         "/\\Строка 1\r\n\r\nа \\/ б\r\n/\\в\r\n+Да\r\n\\/\r\n",
         "",
         {{"Строка 1  а \\/ б /\\в ", {{"Да", true}}}}},
        {"an answer over three lines",
         "/\\В\r\n+первая\r\nвторая\r\n  третья  \r\n-Нет\r\n\\/\r\n",
         "",
         {{"В ", {{"первая вторая третья ", true}, {"Нет", false}}}}},
        {"a bare plus is a right answer with an empty text",
         "/\\В\r\n+\r\n-Нет\r\n\\/\r\n",
         "",
         {{"В ", {{"", true}, {"Нет", false}}}}},
        {"end marker at the end of the last answer line drops that answer",
         "/\\В\r\n+Да\r\n-Нет \\/\r\n",
         "",
         {{"В ", {{"Да", true}}}}},
        {"end marker line with other text adds nothing to the answer",
         "/\\В\r\n+Да\r\nконец \\/ тут\r\n",
         "",
         {{"В ", {{"Да", true}}}}},
        {"a text line beginning with a minus starts the answers",
         "/\\Сколько будет\r\n-5 + 3 = ?\r\n+-2\r\n\\/\r\n",
         "",
         {{"Сколько будет ", {{"5 + 3 = ?", false}, {"-2", true}}}}},
        {"opener directly followed by an answer",
         "/\\+Да\r\n-Нет\r\n\\/\r\n",
         "",
         {{"", {{"Да", true}, {"Нет", false}}}}},
        {"closed on its first answer line: no answers, still counts",
         "/\\В\r\n+Да \\/\r\n/\\Г\r\n+1\r\n\\/\r\n",
         "",
         {{"В ", {}}, {"Г ", {{"1", true}}}}},
        {"lines end at CR alone",
         "/\\В\r+Да\r-Нет\r\\/\r",
         "",
         {{"В ", {{"Да", true}, {"Нет", false}}}}},
        {"no CR at all: LF ends the lines", "/\\В\n+Да\n\\/\n", "", {{"В ", {{"Да", true}}}}},
        {"LF inside a line is an ordinary character",
         "/\\В\r\nа\nб\r\n\n+Да\r\n\\/\r\n",
         "",
         {{"В а\nб ", {{"Да", true}}}}},
        {"Ctrl+Z ends the data",
         "/\\В\r\n+Да\r\n\\/\r\n\x1a/\\Г\r\n+1\r\n\\/\r\n",
         "",
         {{"В ", {{"Да", true}}}}},
        {"Ctrl+Z inside a line ends it there",
         "/\\В\r\n+Да\x1a\\/\r\n",
         "",
         {{"В ", {{"Да", true}}}}},
        {"Ctrl+Z right after a line end adds no empty line",
         "/\\В\r\nтекст\r\x1a\r\n",
         "",
         {{"В текст ", {}}}},
        {"markers and a line feed far into long lines",
         "/\\Вопрос с длинным текстом\nи переводом строки\r\n+Ответ с длинным текстом\r\n"
         "длинный текст перед концом вопроса \\/\r\n",
         "",
         {{"Вопрос с длинным текстом\nи переводом строки ", {{"Ответ с длинным текстом", true}}}}},
        {"control characters stripped, bytes above 127 kept",
         "\t/\\В\u00A0\t\x01\r\n+Да\x1f\r\n\\/",
         "",
         {{"В\u00A0 ", {{"Да", true}}}}},
        {"open question at the end of the data is kept as read",
         "/\\А\r\n+1\r\n\\/\r\n/\\В\r\n+Да\r\nдальше",
         "",
         {{"А ", {{"1", true}}}, {"В ", {{"Да дальше ", true}}}}},
        {"open question text at the end of the data is kept as read",
         "/\\В\r\nтекст\r\n",
         "",
         {{"В текст ", {}}}},
        {"empty data", "", "", {}},
    };
    return cases;
}

// SCOPED_TRACE attaches the case name, so a mismatch names the case it came from.
TEST(BaseParser, GrammarCases) {
    for (const GrammarCase& c : GrammarCases()) {
        SCOPED_TRACE(c.name);
        const ParsedBase parsed = ParseBase(Utf8ToCp1251(c.file));
        EXPECT_EQ(Describe(parsed.Base), Describe(Model(c.discipline, c.questions)));
    }
}

// A base of questions with the given numbers of answers, one line per marker.
std::string GeneratedBase(int questions, int answers) {
    // Builds a base whose first answer in each question is right and the rest wrong, one line per
    // marker, so each question takes answers + 2 lines. For example, (1, 2) gives
    // "/\\Q1\r\n+A1\r\n-A2\r\n\\/\r\n".
    std::string base;
    for (int q = 1; q <= questions; ++q) {
        base += "/\\Q" + std::to_string(q) + "\r\n";
        for (int a = 1; a <= answers; ++a)
            base += (a == 1 ? "+A" : "-A") + std::to_string(a) + "\r\n";
        base += "\\/\r\n";
    }
    return base;
}

TEST(BaseParser, LimitsAreKeptAndReported) {
    struct LimitCase {
        int questions, answers;
        BaseProblemKind kind;
        int line, questionNumber;
        const char* message; // UTF-8
    };
    // Each question takes answers + 2 lines.
    const LimitCase cases[] = {
        {513, 1, BaseProblemKind::TooManyQuestions, 512 * 3 + 1, 513,
         "В базе больше 512 вопросов: вопрос 513 (строка 1537) не помещается."},
        {2, 21, BaseProblemKind::TooManyAnswers, 22, 1,
         "Вопрос 1: больше 20 ответов, ответ 21 (строка 22) не помещается."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string bytes = GeneratedBase(c.questions, c.answers);
        const ParsedBase parsed = ParseBase(bytes);
        // Past a limit the parser keeps what fits instead of stopping. Extra questions and answers
        // are dropped, and the right and wrong tallies still add up to the answers kept.
        EXPECT_LE(parsed.Base.QuestionCount(), MaxQuestions);
        for (const Question& q : parsed.Base.Questions) {
            EXPECT_EQ(q.AnswerCount(), std::min(c.answers, MaxAnswers));
            EXPECT_EQ(q.RightCount + q.WrongCount, q.AnswerCount());
        }
        ASSERT_FALSE(parsed.Problems.empty());
        EXPECT_EQ(parsed.Problems.front().Kind, c.kind);
        EXPECT_EQ(parsed.Problems.front().Line, c.line);
        EXPECT_EQ(parsed.Problems.front().QuestionNumber, c.questionNumber);
        // ParseBaseForLoading turns the first problem into an Exception whose text is that
        // problem's message followed by " База не загружена.".
        try {
            (void)ParseBaseForLoading(bytes);
            ADD_FAILURE() << "a base over the limits was loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(Cp1251ToUtf8(e.what()), c.message + " База не загружена."s);
        }
    }
    // Exactly at the limits is fine.
    EXPECT_EQ(ParseBaseForLoading(GeneratedBase(MaxQuestions, MaxAnswers)).QuestionCount(),
              MaxQuestions);
}

TEST(BaseParser, ProblemsCarryTheirLines) {
    const std::string file = "<DISCIPLINE>Тест\r\n" // 1
                             "/\\Без ответов\r\n"   // 2
                             "-Нет \\/\r\n"         // 3: closed on its first answer line
                             "/\\Без верного\r\n"   // 4
                             "-Нет\r\n"             // 5
                             "-Тоже нет\r\n"        // 6
                             "\\/\r\n"              // 7
                             "/\\Хороший\r\n"       // 8
                             "+Да\r\n"              // 9
                             "\\/\r\n"              // 10
                             "/\\Только верный\r\n" // 11: no wrong answer is fine
                             "+Да\r\n"              // 12
                             "\\/\r\n"              // 13
                             "/\\Открытый\r\n"      // 14
                             "-Нет\r\n";            // 15
    const ParsedBase parsed = ParseBase(Utf8ToCp1251(file));
    std::vector<std::tuple<BaseProblemKind, int, int>> found;
    for (const BaseProblem& p : parsed.Problems)
        found.emplace_back(p.Kind, p.Line, p.QuestionNumber);
    using K = BaseProblemKind;
    // The open question is also a question without a right answer.
    const std::vector<std::tuple<K, int, int>> expected = {{K::NoAnswers, 2, 1},
                                                           {K::NoRightAnswer, 4, 2},
                                                           {K::OpenAtEnd, 14, 5},
                                                           {K::NoRightAnswer, 14, 5}};
    EXPECT_EQ(found, expected);
    // Problems[2] is the OpenAtEnd entry; its message quotes the question number, the line and the
    // missing closing marker.
    EXPECT_EQ(Cp1251ToUtf8(parsed.Problems[2].Message()),
              "Вопрос 5 (строка 14): файл кончился, а вопрос не закрыт строкой «\\/».");

    // Lines that end in CR, one of them holding a bare LF: the LF stays in its line, and the
    // mixture is reported at the first line holding one.
    const ParsedBase mixed = ParseBase(Utf8ToCp1251("/\\В\r\n+Да\r\n-Нет\n\\/\r\n"));
    ASSERT_EQ(mixed.Problems.size(), 1u);
    EXPECT_EQ(mixed.Problems[0].Kind, K::MixedLineEnds);
    EXPECT_EQ(mixed.Problems[0].Line, 3);
    EXPECT_EQ(mixed.Base.Questions.at(0).AnswerCount(), 1) << "\"-Нет\" shares the end line";
    // The first line is "comment\n/\\Q", so "/\\" does not begin a line and no question opens.
    // NoQuestionsText then names the file and appends the last problem's message after a blank
    // line.
    const ParsedBase mixedEmpty = ParseBase("comment\n/\\Q\r\n+A\r\n\\/\r\n");
    ASSERT_EQ(mixedEmpty.Base.QuestionCount(), 0);
    EXPECT_EQ(Cp1251ToUtf8(NoQuestionsText("base.ask", mixedEmpty.Problems)),
              "В файле base.ask нет ни одного вопроса (строки, начинающейся с «/\\»).\r\n\r\n" +
                  Cp1251ToUtf8(mixedEmpty.Problems.back().Message()));

    // A file with no opener at all yields a single EmptyBase problem. A well-formed generated base
    // yields none.
    const ParsedBase empty = ParseBase(Utf8ToCp1251("<DISCIPLINE>Тест\r\nкомментарий\r\n"));
    ASSERT_EQ(empty.Problems.size(), 1u);
    EXPECT_EQ(empty.Problems[0].Kind, K::EmptyBase);
    EXPECT_TRUE(ParseBase(GeneratedBase(3, 2)).Problems.empty());
}

// Enciphers a plain base with a CBC Blowfish, the same mode the fixture sets on fcr_ before
// handing it to ReadBaseFile, so the loader can decipher the result.
std::string Encoded(std::string_view plain, std::string_view password) {
    TBlowfish fcr;
    fcr.SetCipherMode(TCipherMode::CBC);
    MemoryStream in{std::string(plain)};
    MemoryStream out;
    EncodeBaseStream(fcr, in, out, password);
    return out.TakeBytes();
}

class BaseLoaderTest : public ::testing::Test {
protected:
    // CBC must match the mode Encoded uses, or deciphering would give other bytes.
    BaseLoaderTest() { fcr_.SetCipherMode(TCipherMode::CBC); }

    // Loads through a prompt that records its calls and answers with the given password.
    std::optional<QuestionBase> Load(const fs::path& path, std::optional<std::string> password) {
        // Load keeps only the model; LoadWithEncoding also exposes the encoding, the hash and the
        // problems.
        std::optional<LoadedBase> loaded = LoadWithEncoding(path, std::move(password));
        if (!loaded)
            return std::nullopt;
        return std::move(loaded->Base);
    }

    std::optional<LoadedBase> LoadWithEncoding(const fs::path& path,
                                               std::optional<std::string> password) {
        // The lambda holds its own copy of the password and bumps prompts_ on each call. Answering
        // nullopt is treated as a cancel, as RefusalsAndCancelGiveNoBase shows.
        return ReadBaseFile(path, fcr_, [this, password] {
            ++prompts_;
            return password;
        });
    }

    // dir_.Write returns the path of the file it writes, which the tests pass straight to Load.
    test::TempFolder dir_{"qv_base_loader"};
    TBlowfish fcr_;
    int prompts_ = 0;
    const std::string plain_ =
        Utf8ToCp1251("<DISCIPLINE>Физика\r\n/\\Сила?\r\n+Ньютон\r\n-Ватт\r\n\\/\r\n");
};

TEST_F(BaseLoaderTest, PlainBaseLoadsWithoutPrompt) {
    // Only the last extension decides: "base.csk.ask" is read as plain, and a file without an
    // extension is plain too.
    for (const char* name : {"base.ask", "base.txt", "base", "base.csk.ask"}) {
        SCOPED_TRACE(name);
        const std::optional<QuestionBase> base = Load(dir_.Write(name, plain_), std::nullopt);
        ASSERT_TRUE(base);
        EXPECT_EQ(Describe(*base), Describe(ParseBase(plain_).Base));
    }
    // No plain file asked for a password.
    EXPECT_EQ(prompts_, 0);
}

// A missing file is refused before any prompt, even for a .csk name that would otherwise ask for a
// password.
TEST_F(BaseLoaderTest, MissingFileIsRefusedWithItsMessage) {
    for (const char* name : {"нет.ask", "нет.csk"}) {
        // The Cyrillic name is turned into a path through char8_t, so it is taken as UTF-8.
        const fs::path path =
            dir_.Path() / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name)));
        try {
            (void)Load(path, "pw"s);
            ADD_FAILURE() << "a missing file was loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(Cp1251ToUtf8(e.what()),
                      "Файл " + path.string() + " с базами вопросов не найден.");
        }
    }
    EXPECT_EQ(prompts_, 0);
}

// Runs in the base's folder, where the old loader left its deciphered copy.
class WorkingFolder {
public:
    // Changes the current directory for the object's lifetime and restores it in the destructor.
    // Copying is deleted so the restore happens once.
    explicit WorkingFolder(const fs::path& path) : saved_(fs::current_path()) {
        fs::current_path(path);
    }
    ~WorkingFolder() { fs::current_path(saved_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path saved_;
};

TEST_F(BaseLoaderTest, EncodedBaseIsDecipheredInMemory) {
    const WorkingFolder folder(dir_.Path());
    // The .csk extension is matched in any letter case; each of the three names prompts once,
    // giving prompts_ == 3.
    for (const char* name : {"base.csk", "BASE.CSK", "base.Csk"}) {
        SCOPED_TRACE(name);
        const std::optional<QuestionBase> base = Load(
            dir_.Write(name, Encoded(plain_, Utf8ToCp1251("Пароль1"))), Utf8ToCp1251("Пароль1"));
        ASSERT_TRUE(base);
        EXPECT_EQ(Describe(*base), Describe(ParseBase(plain_).Base));
    }
    EXPECT_EQ(prompts_, 3);
    // Nothing deciphered was written beside the encoded files.
    int files = 0;
    // Every entry must have a four-character extension and there must be exactly three, so any
    // extra file in the folder fails the test.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        EXPECT_EQ(entry.path().extension().string().size(), 4u) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 3);
}

// The journal recognises the base by the hash of the file as it lies on disk; the load gives
// it from its one read, for a plain and an encoded file alike. An encoded file is hashed as it
// is deciphered, a group of blocks at a time: its last bytes fill every part of one group and of
// two.
TEST_F(BaseLoaderTest, LoadGivesTheHashOfTheFileAsRead) {
    // Steps of 8 bytes match Blowfish's 8-byte block, so each step moves the end of the ciphertext
    // by one block across the hashing groups.
    for (const size_t extra : {0, 8, 16, 24, 32, 40, 48, 56}) {
        const std::string plain = plain_ + std::string(extra, ' ');
        // The hash is compared with the bytes as written, which are the ciphertext for the .csk
        // case, not the deciphered text.
        for (const auto& [name, bytes, password] :
             {std::tuple{"base.ask", plain, std::optional<std::string>()},
              std::tuple{"base.csk", Encoded(plain, "pw"), std::optional<std::string>("pw")}}) {
            SCOPED_TRACE(testing::Message() << name << " of " << bytes.size());
            const fs::path path = dir_.Write(name, bytes);
            const std::optional<LoadedBase> loaded = LoadWithEncoding(path, password);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->FileHash, BaseFileHash(bytes));
            EXPECT_EQ(loaded->Base.QuestionCount(), 1);
        }
    }
}

// The line reader's marks, found with the processor's widest vectors or the baseline ones (the
// only ones on an older processor): every control character and backslash, and nothing else,
// in texts of every byte value, across the blocks and the windows read ahead; the file's hash
// made on the way is the journal's.
TEST(NotableBytes, EveryWayFindsExactlyTheNotableBytes) {
    // A fixed seed keeps the random texts the same on every run. The sizes sit around the 64-byte
    // steps.
    std::mt19937 random(7);
    for (const size_t size : {0, 1, 63, 64, 65, 300, 40000}) {
        std::string text(size, '\0');
        // About a quarter of the bytes are backslashes, so runs of marks are dense; the rest take
        // any byte value.
        for (char& c : text)
            c = static_cast<char>(random() % 4 == 0 ? '\\' : random() % 256);
        std::vector<size_t> expected;
        for (size_t at = 0; at < size; ++at)
            if (static_cast<unsigned char>(text[at]) < 32 || text[at] == '\\')
                expected.push_back(at);
        // NextFrom returns the text's size when no mark is left, so the expected list ends with
        // size, and the loop below stops there.
        expected.push_back(size);
        for (const auto vectors :
             {NotableBytes::Vectors::Widest, NotableBytes::Vectors::Baseline}) {
            SCOPED_TRACE(testing::Message()
                         << size
                         << (vectors == NotableBytes::Vectors::Widest ? " widest" : " baseline"));
            // Each vector width is run separately, so a fault in either one shows up on its own.
            NotableBytes notable(text, NotableBytes::Hashing::FileHash, vectors);
            std::vector<size_t> found{notable.NextFrom(0)};
            while (found.back() < size)
                found.push_back(notable.NextFrom(found.back() + 1));
            EXPECT_EQ(found, expected);
            EXPECT_EQ(notable.FileHash(), BaseFileHash(text));
        }
    }
}

// A load finds the lines and hashes the file in steps of 64 bytes, a few hundred steps ahead of
// the parser: a line end, a marker and the end of the file land on every place of a step, at the
// start of a file and sixteen kilobytes into it, and the model and the hash stay those of the
// bytes.
TEST_F(BaseLoaderTest, LinesAndHashAreRightWhereverTheLinesEnd) {
    // The preamble is 16320 = 255 * 64 bytes, so the opener starts exactly on a step boundary. As
    // length runs from 0 to 130, the line end moves over more than two whole steps. For length 62
    // the CR lands at offset 16384.
    for (const std::string& preamble : {std::string(), std::string(16318, 'y') + "\r\n"}) {
        for (size_t length = 0; length <= 130; ++length) {
            SCOPED_TRACE(testing::Message() << preamble.size() << " + " << length);
            const std::string text(length, 'x');
            const std::string bytes = preamble + "/\\" + text + "\r\n+1\r\n\\/";
            const std::optional<LoadedBase> loaded =
                LoadWithEncoding(dir_.Write("edges.ask", bytes), std::nullopt);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->FileHash, BaseFileHash(bytes));
            ASSERT_EQ(loaded->Base.QuestionCount(), 1);
            const Question& question = loaded->Base.Questions[0];
            // The question text gains its trailing space, and the single-line answer keeps none.
            EXPECT_EQ(question.Text, text + " ");
            ASSERT_EQ(question.AnswerCount(), 1);
            EXPECT_EQ(question.Answers[0].Text, "1");
            // A file ending in "\\/" without a line end reports no problem.
            EXPECT_TRUE(loaded->Problems.empty());
        }
    }
}

// Files are read into a string of their size; sizes around the read's own steps, and a file
// whose size the system does not know beforehand, come back whole.
TEST_F(BaseLoaderTest, WholeFileComesBackWhateverItsSize) {
    for (const size_t size : {0, 1, 65535, 65536, 65537, 300001}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 % 251);
        EXPECT_EQ(ReadWholeFile(dir_.Write("sized.bin", bytes)), bytes) << size;
    }
    // /proc/self/cmdline reports a size of 0 yet has content, so it checks reading past the
    // reported size.
    std::ifstream stream("/proc/self/cmdline", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(stream), {}};
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadWholeFile("/proc/self/cmdline"), expected);
}

TEST_F(BaseLoaderTest, RefusalsAndCancelGiveNoBase) {
    const fs::path encoded = dir_.Write("base.csk", Encoded(plain_, "right"));
    // A cancelled prompt gives nullopt rather than an exception.
    EXPECT_FALSE(Load(encoded, std::nullopt)); // cancelled: nothing to change, no error
    // A wrong password, a difference in letter case, an empty one and one of 57 bytes are each
    // refused with an Exception.
    for (const std::string& password : {"wrong"s, "Right"s, ""s, std::string(57, 'x')}) {
        SCOPED_TRACE(password);
        EXPECT_THROW((void)Load(encoded, password), Exception);
    }
    // Seven bytes is less than one 8-byte block, so the file cannot be deciphered.
    EXPECT_THROW((void)Load(dir_.Write("damaged.csk", "1234567"), "right"s), Exception);
    EXPECT_THROW((void)Load(dir_.Write("big.ask", GeneratedBase(513, 1)), std::nullopt), Exception);
    // The limits apply after deciphering as well: an encoded base with 21 answers is refused like
    // a plain one.
    EXPECT_THROW((void)Load(dir_.Write("bigenc.csk", Encoded(GeneratedBase(1, 21), "pw")), "pw"s),
                 Exception);
}

TEST_F(BaseLoaderTest, EmptyEncodedFileIsAnEmptyBase) {
    // The prompt still runs once, but with no bytes to decipher the empty password is not refused
    // here, unlike in RefusalsAndCancelGiveNoBase.
    const std::optional<QuestionBase> base = Load(dir_.Write("empty.csk", ""), ""s);
    EXPECT_EQ(prompts_, 1);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->QuestionCount(), 0);
}

// One base as a teacher's editors save it. The decoded model is the same in every encoding; a
// character windows-1251 lacks becomes a character reference; what is no text is refused with
// the file's name, and the base loaded before stays.
TEST_F(BaseLoaderTest, BasesInEveryEncodingGiveTheSameModelOrARefusal) {
    // "К" is the UTF-16 bytes 1A 04: a byte-level Ctrl+Z rule would cut that file short.
    const std::string text = "/\\Кто открыл закон?\r\n+Ньютон\r\n-Ватт\r\n\\/\r\n"
                             "<DISCIPLINE>Физика\r\n/\\Сила?\r\n+Н\r\n\\/\r\n";
    // The windows-1251 parse is the reference model that every encoded variant must reproduce.
    const std::string cp1251 = Utf8ToCp1251(text);
    const std::string model = Describe(ParseBase(cp1251).Base);
    // Removes every CR so that lines end in LF alone.
    const auto withLf = [](std::string bytes) {
        std::erase(bytes, '\r');
        return bytes;
    };
    struct EncodingCase {
        const char* name;
        std::string bytes;
        BaseEncoding encoding;
    };
    const EncodingCase cases[] = {
        {"windows-1251", cp1251, BaseEncoding::Windows1251},
        {"windows-1251, bare line feeds", withLf(cp1251), BaseEncoding::Windows1251},
        {"UTF-8, bare line feeds", withLf(text), BaseEncoding::Utf8},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text, BaseEncoding::Utf8Bom},
        {"UTF-16 LE with a byte-order mark", EncodeBaseText(cp1251, BaseEncoding::Utf16LE),
         BaseEncoding::Utf16LE},
        {"UTF-16 BE with a byte-order mark, bare line feeds",
         EncodeBaseText(withLf(cp1251), BaseEncoding::Utf16BE), BaseEncoding::Utf16BE},
    };
    // Confirms the UTF-16 LE bytes begin with the byte-order mark and really hold the 1A byte, so
    // the case tests what the comment above describes.
    ASSERT_TRUE(cases[4].bytes.starts_with("\xFF\xFE/\0\\\0\x1A\x04"s));
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LoadedBase> loaded =
            LoadWithEncoding(dir_.Write("base.ask", c.bytes), std::nullopt);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(Describe(loaded->Base), model);
        // The encoding is detected from the bytes alone, since no case names it to the loader.
        EXPECT_EQ(loaded->Encoding, c.encoding);
        // Saved back in its own encoding, the file is what it was.
        EXPECT_EQ(EncodeBaseText(DecodeBaseText(c.bytes).Text, c.encoding), c.bytes);
    }

    // A UTF-8 file without a byte-order mark holding "≤" keeps it as a numeric reference in the
    // windows-1251 model. Encoding the text back to UTF-8 turns the reference into the character
    // again.
    const std::optional<LoadedBase> outside =
        LoadWithEncoding(dir_.Write("le.ask", "/\\2 ≤ 3?\n+Да\n\\/\n"), std::nullopt);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->Base.Questions.at(0).Text, "2 &#8804; 3? ");
    EXPECT_EQ(EncodeBaseText(outside->Base.Questions[0].Text, BaseEncoding::Utf8), "2 ≤ 3? ");

    const fs::path oversized = dir_.Write("huge.ask", cp1251);
    // One byte past MaxBaseFileSize, so the size alone is enough to refuse the file.
    fs::resize_file(oversized, MaxBaseFileSize + 1); // sparse: nothing is written
    struct RefusedCase {
        fs::path file;
        const char* reason; // UTF-8
    };
    // A NUL byte makes a file binary even after a Ctrl+Z or inside UTF-16 text. In a .csk file the
    // deciphered NUL is reported as a wrong password, and /dev/zero is refused as not a regular
    // file.
    const RefusedCase refusals[] = {
        {dir_.Write("nul.ask", cp1251 + '\0' + cp1251), "двоичный файл"},
        {dir_.Write("nul-after-end.ask", cp1251 + "\x1A" + '\0'), "двоичный файл"},
        {dir_.Write("nul16.ask", EncodeBaseText("/\\\0Q"s, BaseEncoding::Utf16LE)),
         "двоичный файл"},
        {dir_.Write("nul.csk", Encoded(cp1251 + '\0', "pw")), "пароль неверный"},
        {oversized, "больше 16 МБ"},
        {"/dev/zero", "не обычный файл"}, // would never end
    };
    for (const RefusedCase& c : refusals) {
        SCOPED_TRACE(c.file.filename().string());
        try {
            (void)Load(c.file, "pw"s);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            const std::string message = Cp1251ToUtf8(e.what());
            // Every refusal begins with the file's path and "не загружен:", then names its reason.
            EXPECT_TRUE(message.starts_with("Файл " + c.file.string() + " не загружен: "))
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace qv
