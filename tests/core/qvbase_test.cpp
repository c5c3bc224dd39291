// The qvbase tool run as a process, as teachers and scripts run it.

#include "cipher/EncodedBase.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "session/PendingRows.h"
#include "session/vars.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The result of one qvbase run. The status stays -1 when the process did not end through a normal
// exit, for example when a signal killed it.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class QvbaseTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, std::string_view bytes) {
        return folder_.Write(name, bytes);
    }

    // Single quotes keep a path with spaces or Cyrillic letters as one shell word for the command
    // that std::system hands to the shell.
    static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    // Runs qvbase with the arguments (already quoted) and the given standard input.
    Outcome Run(const std::string& arguments, std::string_view input = {}) {
        // Standard input always comes from a file, even an empty one. The tool therefore meets end
        // of input at once instead of waiting on a terminal; the "Пароль не введён" case depends
        // on this.
        const fs::path in = Write("stdin.txt", input);
        // Only the paths built here are quoted; the tool path and the arguments go in as given, so
        // callers quote their own file names.
        const std::string command = std::string(QV_QVBASE_PATH) + " " + arguments + " < " +
                                    Quoted(in) + " > " + Quoted(dir_ / "stdout.txt") + " 2> " +
                                    Quoted(dir_ / "stderr.txt");
        // std::system returns a wait status, not the exit code. WIFEXITED/WEXITSTATUS unpack it,
        // so an exit(2) in the tool gives 2 here.
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // The output files are read only after std::system has returned, so they hold everything
        // the process wrote.
        outcome.out = ReadWholeFile(dir_ / "stdout.txt");
        outcome.err = ReadWholeFile(dir_ / "stderr.txt");
        return outcome;
    }

    // A failure: exit 2, one line on standard error that contains the expected words, no output.
    static void ExpectError(const Outcome& outcome, std::string_view words) {
        // Exit 2 marks usage, file and password errors. The check command uses exit 1 for problems
        // it finds in a base, as the check tests show.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        EXPECT_NE(outcome.err.find(words), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }

    // Reads the example base from the source tree on each call, so the plain and encoded runs
    // start from the same bytes.
    static std::string Demo() {
        return ReadWholeFile(fs::path(QV_SOURCE_DIR) / "examples/demo.ask");
    }

    // folder_ is declared before dir_, so it is built first and dir_ can take its path; swapping
    // the two members would read an unbuilt folder.
    test::TempFolder folder_{"qv_qvbase"};
    fs::path dir_ = folder_.Path();
};

TEST_F(QvbaseTest, InfoPrintsTheModelAsJsonWithEscapes) {
    // Quotes, backslashes, a tab and a line feed inside lines, a control character, an empty
    // answer and an untrimmed text.
    const fs::path base = Write("escapes.ask", Utf8ToCp1251("<DISCIPLINE> \"Тест\"\r\n"
                                                            "/\\Путь C:\\temp\tи\nстрока\x01?\r\n"
                                                            "+\r\n"
                                                            "- ответ\r\n"
                                                            "\\/\r\n"
                                                            "/\\+Да \\/\r\n"));
    // The expected JSON shows how lines become model text. The discipline keeps the space after
    // its tag. The bare LF inside the first question stays in its text and the CRLF at its end
    // becomes a trailing space. A "+" alone gives an empty right answer, and "- ответ" keeps its
    // leading space. "/\+Да \/" on a single line gives a question with empty text and no answers.
    const Outcome outcome = Run("info " + Quoted(base));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "{\n"
                           "  \"encoding\": \"windows-1251\",\n"
                           "  \"discipline\": \" \\\"Тест\\\"\",\n"
                           "  \"questions\": [\n"
                           "    {\n"
                           "      \"text\": \"Путь C:\\\\temp\\tи\\nстрока\\u0001? \",\n"
                           "      \"right_count\": 1,\n"
                           "      \"wrong_count\": 1,\n"
                           "      \"answers\": [\n"
                           "        {\"text\": \"\", \"right\": true},\n"
                           "        {\"text\": \" ответ\", \"right\": false}\n"
                           "      ]\n"
                           "    },\n"
                           "    {\n"
                           "      \"text\": \"\",\n"
                           "      \"right_count\": 0,\n"
                           "      \"wrong_count\": 0,\n"
                           "      \"answers\": []\n"
                           "    }\n"
                           "  ]\n"
                           "}\n");
}

TEST_F(QvbaseTest, PlainAndEncodedDemoGiveTheSameJson) {
    const fs::path plain = Write("demo.ask", Demo());
    // An upper-case name for the encoded copy; the equal JSON further down shows info still
    // decodes it.
    const fs::path encoded = dir_ / "DEMO.CSK";
    // The password file ends in CRLF while encode gets the password with a bare LF, so the line
    // end must be dropped for both to give the same key.
    const fs::path passwordFile = Write("password.txt", "Секрет 1\r\n");

    const Outcome plainInfo = Run("info " + Quoted(plain));
    ASSERT_EQ(plainInfo.status, 0) << plainInfo.err;
    EXPECT_TRUE(plainInfo.out.starts_with(
        "{\n  \"encoding\": \"windows-1251\",\n  \"discipline\": \"Информатика\",\n"));

    // The password is typed as UTF-8 and used as its windows-1251 bytes.
    ASSERT_EQ(Run("encode " + Quoted(plain) + " " + Quoted(encoded), "Секрет 1\n").status, 0);
    // The tool's file must equal, byte for byte, EncodeBaseStream over the same bytes with the
    // windows-1251 password. Encoding therefore adds nothing of the tool's own and gives the same
    // bytes for the same password.
    TBlowfish fcr;
    MemoryStream in(Demo());
    MemoryStream expected;
    EncodeBaseStream(fcr, in, expected, Utf8ToCp1251("Секрет 1"));
    EXPECT_EQ(ReadWholeFile(encoded), expected.Bytes());

    // The password can come from standard input or from --password-file; both runs must give
    // exactly the plain base's JSON.
    const Outcome fromStdin = Run("info " + Quoted(encoded), "Секрет 1\r\n");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, plainInfo.out);
    const Outcome fromFile =
        Run("info --password-file " + Quoted(passwordFile) + " " + Quoted(encoded));
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, plainInfo.out);

    const Outcome check = Run("check " + Quoted(encoded), "Секрет 1\n");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(QvbaseTest, WrongPasswordIsRefusedAndWritesNothing) {
    const fs::path encoded = dir_ / "demo.csk";
    ASSERT_EQ(Run("encode " + Quoted(Write("demo.ask", Demo())) + " " + Quoted(encoded), "верный\n")
                  .status,
              0);
    // The password comparison is exact: "неверный" and the different-case "Верный" are both
    // refused, with the same message.
    ExpectError(Run("info " + Quoted(encoded), "неверный\n"), "Неверный пароль");
    ExpectError(Run("check " + Quoted(encoded), "Верный\n"), "Неверный пароль");
    ExpectError(Run("info " + Quoted(encoded)), "Пароль не введён"); // standard input ended

    // The output already holds "old", to show that a refused decode leaves an existing file as it
    // was.
    const fs::path output = Write("out.ask", "old");
    ExpectError(Run("decode " + Quoted(encoded) + " " + Quoted(output), "неверный\n"),
                "Неверный пароль");
    EXPECT_EQ(ReadWholeFile(output), "old");
    // A refused decode into a new name must not create the file either.
    ExpectError(Run("decode " + Quoted(encoded) + " " + Quoted(dir_ / "new.ask"), "неверный\n"),
                "Неверный пароль");
    EXPECT_FALSE(fs::exists(dir_ / "new.ask"));
    // A 57-byte password is one byte over the range the message names; encode refuses it and
    // creates no output.
    ExpectError(Run("encode " + Quoted(Write("x.ask", "x")) + " " + Quoted(dir_ / "x.csk"),
                    std::string(57, 'a') + "\n"),
                "от 1 до 56");
    EXPECT_FALSE(fs::exists(dir_ / "x.csk"));
}

TEST_F(QvbaseTest, EncodeDecodeRoundTripOfAnyBytes) {
    // A fixed seed gives the same pseudo-random bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Sizes cover an empty file, a single byte, and two lengths that are multiples of 8.
    for (const size_t size : {0u, 1u, 4096u, 5000u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const fs::path plain = Write("plain.bin", bytes);
        const fs::path encoded = dir_ / "enc.csk";
        const fs::path decoded = dir_ / "dec.bin";
        // The password file is written again on each pass with the same content; --password-file
        // spares the runs a prompt.
        const fs::path passwordFile = Write("pw", "пароль\n");
        const std::string option = " --password-file " + Quoted(passwordFile);
        ASSERT_EQ(Run("encode " + Quoted(plain) + " " + Quoted(encoded) + option).status, 0);
        // The encoded size is the next multiple of 8 strictly above the plain size: 1 → 8, 4096 →
        // 4104, 5000 → 5008. An empty file stays empty.
        EXPECT_EQ(fs::file_size(encoded), size == 0 ? 0 : size + 8 - size % 8);
        ASSERT_EQ(Run("decode" + option + " " + Quoted(encoded) + " " + Quoted(decoded)).status, 0);
        EXPECT_EQ(ReadWholeFile(decoded), bytes);
    }
}

TEST_F(QvbaseTest, CheckListsProblemsWithLines) {
    const fs::path base = Write("bad.ask", Utf8ToCp1251("/\\Без верного\r\n-Нет\r\n\\/\r\n"
                                                        "/\\Без ответов\r\n+Да \\/\r\n"
                                                        "/\\Открытый\r\n+Да\r\n"));
    const Outcome outcome = Run("check " + Quoted(base));
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.out,
              "Кодировка: windows-1251.\n"
              "Вопрос 1 (строка 1): нет ни одного верного ответа (строки с «+»).\n"
              "Вопрос 2 (строка 4): нет ни одного ответа.\n"
              "Вопрос 3 (строка 6): файл кончился, а вопрос не закрыт строкой «\\/».\n");

    // An empty file is a problem for check (exit 1), not a usage error.
    const Outcome empty = Run("check " + Quoted(Write("empty.ask", "")));
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("нет ни одного вопроса"), std::string::npos) << empty.out;

    // The shipped demo must pass check with exit 0, so it can serve as a known-good base.
    const Outcome demo = Run("check " + Quoted(fs::path(QV_SOURCE_DIR) / "examples/demo.ask"));
    EXPECT_EQ(demo.status, 0) << demo.out;
}

// A base from a Linux editor: the tools name the encoding they found, and check explains a file
// whose lines end partly in a bare line feed.
TEST_F(QvbaseTest, CheckAndInfoNameTheEncoding) {
    // Each case pairs the raw bytes of a base with check's full output, including the encoding
    // line check prints first.
    const struct {
        std::string bytes;
        const char* expected; // check's output
    } cases[] = {
        {"/\\Вопрос\n+Да\n\\/\n", "Кодировка: UTF-8.\nЗамечаний нет, вопросов: 1.\n"},
        {"\xEF\xBB\xBF/\\Вопрос\r\n+Да\r\n\\/\r\n",
         "Кодировка: UTF-8 с меткой BOM.\nЗамечаний нет, вопросов: 1.\n"},
        {Utf8ToCp1251("/\\Вопрос\r\n+Да\n\\/\r\n"),
         "Кодировка: windows-1251.\n"
         "Вопрос 1 (строка 1): нет ни одного ответа.\n"
         "Строка 2: в файле одни строки кончаются возвратом каретки (CR), а другие только "
         "переводом строки (LF); строки, разделённые одним LF, читаются как одна. Сохраните "
         "файл с одинаковыми концами строк.\n"},
    };
    // All cases reuse one file name, so each pass overwrites the base the last one checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const fs::path base = Write("base.ask", c.bytes);
        EXPECT_EQ(Run("check " + Quoted(base)).out, c.expected);
    }
    // info names the same encoding as check. The question text ends in a space where its line
    // ended, as in the escapes test.
    const Outcome info = Run("info " + Quoted(Write("utf8.ask", cases[0].bytes)));
    EXPECT_TRUE(info.out.starts_with("{\n  \"encoding\": \"UTF-8\",\n")) << info.out;
    EXPECT_NE(info.out.find("\"text\": \"Вопрос \""), std::string::npos) << info.out;
}

TEST_F(QvbaseTest, OverTheLimitsIsAProblemForCheckAndAnErrorForInfo) {
    std::string base;
    for (int q = 1; q <= MaxQuestions + 1; ++q)
        base += "/\\Q\r\n+A\r\n\\/\r\n";
    const fs::path path = Write("big.ask", base);
    // check reports the overflow as a problem with exit 1, while info, which needs a whole model,
    // fails with exit 2.
    const Outcome check = Run("check " + Quoted(path));
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "Кодировка: windows-1251.\n"
                         "В базе больше 512 вопросов: вопрос 513 (строка 1537) не помещается.\n");
    ExpectError(Run("info " + Quoted(path)), "вопрос 513 (строка 1537) не помещается");
}

TEST_F(QvbaseTest, UsageAndFileErrorsExitWithTwo) {
    const std::string missing = Quoted(dir_ / "нет.ask");
    // Each case is a command line and the words its single error line must contain. Every run gets
    // "pw\n" on standard input, so a command that asks for a password is not stopped by empty
    // input before it reaches the error under test.
    const std::pair<std::string, const char*> cases[] = {
        {"", "не указана команда"},
        {"show x.ask", "неизвестная команда show"},
        {"info", "нужно файлов: 1"},
        {"encode a", "нужно файлов: 2"},
        {"info a.ask --verbose", "неизвестный ключ --verbose"},
        {"info a.ask --password-file", "--password-file"},
        {"info " + missing, "с базами вопросов не найден"},
        {"decode " + missing + " out", "не найден"},
        {"info --password-file " + missing + " x.csk", "не найден"},
    };
    for (const auto& [arguments, words] : cases) {
        SCOPED_TRACE(arguments);
        ExpectError(Run(arguments, "pw\n"), words);
    }
}

TEST_F(QvbaseTest, PendingListsTheRowsThatWait) {
    // The tool reads its pending file under XDG_DATA_HOME. Pointing it into the test folder gives
    // it a clean place, and the child process sees the variable because std::system passes on the
    // environment.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    // With no pending file yet, the listing says "нет" and still exits 0.
    Outcome none = Run("pending");
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("нет"), std::string::npos) << none.out;

    // Built the same way as the file the tool lists: data/quorvalen/pending-<host name>.txt under
    // XDG_DATA_HOME.
    const fs::path file = dir_ / "data" / "quorvalen" / ("pending-" + sys::HostName() + ".txt");
    const SystemClock clock;
    PendingRows pending(file, clock);
    // The row is windows-1251 text with a CRLF in it, stored together with the failure reason.
    ASSERT_TRUE(
        pending.Add({"/srv/lab/RESULT.HTM", false,
                     Utf8ToCp1251("<tr><td>Иванов<td>11-А<td>D<td>d<td>t\r\n<td>50<td>3\r\n"),
                     std::nullopt, Utf8ToCp1251("нет прав доступа")}));
    // The listing gives the count and file path, then each row under its target with the reason.
    // The row comes out as UTF-8, split at its CRLF into lines indented by two spaces.
    Outcome listed = Run("pending");
    // The variable is removed straight after the run, so later tests in the same process do not
    // use this folder.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "Ожидают записи в протокол: 1 (" + file.string() +
                              ").\n\n/srv/lab/RESULT.HTM: нет прав доступа\n"
                              "  <tr><td>Иванов<td>11-А<td>D<td>d<td>t\n  <td>50<td>3\n");
}

} // namespace
} // namespace qv
