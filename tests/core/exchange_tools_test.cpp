// Exchange through the qvbase tool, as teachers and scripts run it: a bank imported and read by the
// loader, the round trip into an encoded base and a graded attempt, and the protocol's CSV read
// back by a standard CSV reader.

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "exchange/BankImport.h"
#include "exchange/ProtocolCsv.h"
#include "print/Protocol.h"
#include "session/BaseLoader.h"
#include "session/Grading.h"
#include "session/Pages.h"
#include "settings/FilePlaces.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Result of one shell command: status is the exit code, or -1 when the command did not exit
// normally; out and err hold the captured streams.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the qvbase tool through the shell inside a scratch folder, whose redirect files each run
// overwrites.
class ExchangeToolsTest : public testing::Test {
protected:
    fs::path Write(const std::string& name, std::string_view bytes) {
        return folder_.Write(name, bytes);
    }

    static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    // Runs a command line with the given standard input; output and errors are collected.
    Outcome Shell(const std::string& command, std::string_view input = {}) {
        // Standard input is written to a file on every run, even when empty, so the command never
        // reads the test's own input.
        const fs::path in = Write("stdin.txt", input);
        // Paths are wrapped in single quotes so that spaces in the scratch folder's path do not
        // split them.
        const std::string line = command + " < " + Quoted(in) + " > " +
                                 Quoted(dir_ / "stdout.txt") + " 2> " + Quoted(dir_ / "stderr.txt");
        // std::system returns a wait status; WIFEXITED and WEXITSTATUS take the exit code from it,
        // and a death by signal leaves -1.
        const int raw = std::system(line.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // Read after the command has finished, so both files hold all it wrote.
        outcome.out = ReadWholeFile(dir_ / "stdout.txt");
        outcome.err = ReadWholeFile(dir_ / "stderr.txt");
        return outcome;
    }

    Outcome Qvbase(const std::string& arguments, std::string_view input = {}) {
        // The macro QV_QVBASE_PATH names the tool; arguments are pasted as they stand, so callers
        // quote paths with Quoted.
        return Shell(std::string(QV_QVBASE_PATH) + " " + arguments, input);
    }

    // An error: exit 2 and one line on standard error that holds the words.
    static void ExpectError(const Outcome& outcome, std::string_view words) {
        // Exit 2 marks an error; in these tests 1 means something was skipped and reported, and 0
        // that there was nothing to report.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(words), std::string::npos) << outcome.err;
        // Exactly one newline: the error is a single line.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }

    test::TempFolder folder_{"qv_exchange"};
    // A reference into folder_, which is declared first and so is built first.
    const fs::path& dir_ = folder_.Path();
};

constexpr std::string_view MixedBank = "// Физика\n"
                                       "::Сила:: Единица силы? {=Ньютон ~Джоуль}\n"
                                       "\n"
                                       "Эссе {}\n"
                                       "\n"
                                       "Земля круглая {TRUE}\n"
                                       "\n"
                                       "Что больше? {~%-50%1 ~%100%3 ~%0%2}\n";

TEST_F(ExchangeToolsTest, ImportWritesTheBaseThatInfoShows) {
    const fs::path bank = Write("bank.gift", MixedBank);
    const fs::path base = dir_ / "bank.ask";
    const Outcome imported = Qvbase("import " + Quoted(bank) + " " + Quoted(base));
    // 1 here means the base was written but a question was skipped.
    EXPECT_EQ(imported.status, 1) << imported.err; // something was skipped
    EXPECT_EQ(imported.out, "Строка 4: вопрос-эссе пропущен: в базе только вопросы с выбором "
                            "ответов.\nВопросов в базе: 3.\n");
    // The tool's file equals the library's ImportBank result for the same text, byte for byte.
    EXPECT_EQ(ReadWholeFile(base), ImportBank(MixedBank).BaseText);

    // In the JSON, the title "Сила" is gone from the text, TRUE becomes the answers Верно and
    // Неверно, and of the weights -50, 100 and 0 only the 100 answer is right, with the answers
    // kept in bank order.
    const Outcome info = Qvbase("info " + Quoted(base));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "{\n"
                        "  \"encoding\": \"windows-1251\",\n"
                        "  \"discipline\": \"\",\n"
                        "  \"questions\": [\n"
                        "    {\n"
                        "      \"text\": \"Единица силы? \",\n"
                        "      \"right_count\": 1,\n"
                        "      \"wrong_count\": 1,\n"
                        "      \"answers\": [\n"
                        "        {\"text\": \"Ньютон\", \"right\": true},\n"
                        "        {\"text\": \"Джоуль\", \"right\": false}\n"
                        "      ]\n"
                        "    },\n"
                        "    {\n"
                        "      \"text\": \"Земля круглая \",\n"
                        "      \"right_count\": 1,\n"
                        "      \"wrong_count\": 1,\n"
                        "      \"answers\": [\n"
                        "        {\"text\": \"Верно\", \"right\": true},\n"
                        "        {\"text\": \"Неверно\", \"right\": false}\n"
                        "      ]\n"
                        "    },\n"
                        "    {\n"
                        "      \"text\": \"Что больше? \",\n"
                        "      \"right_count\": 1,\n"
                        "      \"wrong_count\": 2,\n"
                        "      \"answers\": [\n"
                        "        {\"text\": \"1\", \"right\": false},\n"
                        "        {\"text\": \"3\", \"right\": true},\n"
                        "        {\"text\": \"2\", \"right\": false}\n"
                        "      ]\n"
                        "    }\n"
                        "  ]\n"
                        "}\n");

    // A bank in windows-1251 told to be Aiken; nothing to report, so exit 0.
    const fs::path aiken = Write("bank.txt", Utf8ToCp1251("Столица?\r\nA. Москва\r\nB. Тверь\r\n"
                                                          "ANSWER: A\r\n"));
    const Outcome clean =
        Qvbase("import --format aiken " + Quoted(aiken) + " " + Quoted(dir_ / "a.ask"));
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "Вопросов в базе: 1.\n");
    EXPECT_EQ(Cp1251ToUtf8(ReadWholeFile(dir_ / "a.ask")),
              "/\\Столица?\r\n+Москва\r\n-Тверь\r\n\\/\r\n");
}

// Each error exits 2 with one line and writes no output file: unknown format, a missing input, a
// UTF-16 input starting with FF FE, output equal to input, a .csk output, and a bank without
// questions.
TEST_F(ExchangeToolsTest, ImportErrorsWriteNothing) {
    const fs::path out = dir_ / "out.ask";
    ExpectError(
        Qvbase("import --format moodle " + Quoted(Write("b.gift", MixedBank)) + " " + Quoted(out)),
        "gift или aiken");
    ExpectError(Qvbase("import " + Quoted(dir_ / "none.gift") + " " + Quoted(out)), "не найден");
    ExpectError(Qvbase("import " + Quoted(Write("u16.txt", "\xFF\xFEQ\0")) + " " + Quoted(out)),
                "UTF-16");
    const fs::path bank = Write("bank.gift", MixedBank);
    // Input and output paths that are the same are refused, and the bank stays unchanged.
    ExpectError(Qvbase("import " + Quoted(bank) + " " + Quoted(bank)), "совпадает");
    EXPECT_EQ(ReadWholeFile(bank), MixedBank);
    // A .CSK output in upper case is also refused, with a pointer to the encode command.
    ExpectError(Qvbase("import " + Quoted(bank) + " " + Quoted(dir_ / "bank.CSK")), "encode");
    const Outcome nothing =
        Qvbase("import " + Quoted(Write("d.gift", "Только описание.\n")) + " " + Quoted(out));
    ExpectError(nothing, "ни одного вопроса");
    // The skip report still goes to standard output, although nothing is written.
    EXPECT_EQ(nothing.out, "Строка 1: текст без блока ответов (описание) пропущен.\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExchangeToolsTest, ImportedBankEncodedLoadsAndGradesItsRightAnswers) {
    const fs::path base = dir_ / "bank.ask";
    const fs::path encoded = dir_ / "bank.csk";
    // 1 because the essay is skipped.
    ASSERT_EQ(Qvbase("import " + Quoted(Write("bank.gift", MixedBank)) + " " + Quoted(base)).status,
              1);
    // encode reads the password as one line from standard input.
    ASSERT_EQ(Qvbase("encode " + Quoted(base) + " " + Quoted(encoded), "пароль\n").status, 0);

    TBlowfish fcr;
    fcr.SetCipherMode(TCipherMode::CBC);
    // Loading succeeds only if the tool enciphered under these windows-1251 bytes, so the UTF-8
    // line given to it must have been converted.
    std::optional<LoadedBase> loaded =
        ReadBaseFile(encoded, fcr, [] { return Utf8ToCp1251("пароль"); });
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->Problems.empty());
    QuestionBase& station = loaded->Base;
    ASSERT_EQ(station.QuestionCount(), 3);
    // Ticking exactly the right answers gives each question 100.
    for (Question& question : station.Questions) {
        for (Answer& answer : question.Answers)
            answer.Chosen = answer.Right;
        EXPECT_EQ(QuestionScore(question), 100.0) << question.Text.View();
    }
    // Thirds are rounded to hundredths question by question, as every attempt is graded.
    EXPECT_NEAR(GradeAttempt(station, 3), 100.0, 0.011);

    // Question 3 is "Что больше?", whose first answer, "1", is wrong.
    station.Questions[2].Answers[0].Chosen = true; // a wrong tick costs that question
    EXPECT_LT(QuestionScore(station.Questions[2]), 100.0);
    // Below 99, so the cost is more than a rounding error.
    EXPECT_LT(GradeAttempt(station, 3), 99.0);
}

TEST_F(ExchangeToolsTest, ProtocolCsvReadsBackWithAStandardReader) {
    // The protocol as the program writes it: names escaped, a teacher's HTML discipline and mark,
    // characters that windows-1251 lacks as references.
    const fs::path protocol = dir_ / "RESULT.HTM";
    // ASSERT, because every later step reads the protocol in this folder.
    ASSERT_TRUE(ConfirmProtocolFolder(dir_));
    const struct {
        const char* name;
        const char* group;
        const char* discipline;
        const char* percent;
        const char* mark;
    } attempts[] = {
        {"Иванов \"Ваня\" <b>; &amp;", "=СУММ(A1)", "<b>Физика</b> &alpha;", "66.67", "хорошо"},
        {"-Петров", "@10-Б", "Физика", "100,00", "<i>отлично</i>"},
        {" Сидоров  Пётр ", "+7", "Физика", "0,00", "=2"},
        {"Ли ≤ 𝑥", "π-1", "√ &#8730;", "50", "≈"},
    };
    for (const auto& attempt : attempts) {
        ProtocolLines page = ProtocolHeaderLines();
        // Every field goes through the reference converter, so characters missing from
        // windows-1251 become &#…; references in the HTML.
        BeginProtocolRow(page, Utf8ToCp1251WithReferences(attempt.name),
                         Utf8ToCp1251WithReferences(attempt.group),
                         Utf8ToCp1251WithReferences(attempt.discipline), "12.12.2026", "10:00:00");
        const std::string row =
            EndProtocolRow(page, attempt.percent, Utf8ToCp1251WithReferences(attempt.mark));
        // Each attempt is appended as its own row and must be reported as Written.
        ASSERT_EQ(
            AppendRow({protocol, row, true, PageBytes(ProtocolHeaderLines()), std::nullopt}).Status,
            AppendStatus::Written);
    }
    std::string bytes = ReadWholeFile(protocol);
    // ≤ is U+2264, so 8804; 𝑥 is U+1D465, so 119909, kept as one reference for a character beyond
    // the first plane; π is 960.
    EXPECT_NE(bytes.find("<tr><td>" + Utf8ToCp1251("Ли") + " &#8804; &#119909;<td>&#960;-1"),
              std::string::npos);
    // Two damaged rows, at lines 24 and 25: too few cells, a percentage that is none.
    const size_t closing = bytes.rfind("</table>");
    ASSERT_EQ(std::count(bytes.begin(), bytes.begin() + static_cast<long>(closing), '\n'), 23);
    // The first row has too few cells; the second has "нет" where the percentage goes.
    bytes.insert(closing, Utf8ToCp1251("<tr><td>Обрыв<td>x\r\n<tr><td>А<td>Б<td>В<td>1.1.2026"
                                       "<td>9:00<td>нет<td>5\r\n"));
    Write("RESULT.HTM", bytes);

    const fs::path csv = dir_ / "result.csv";
    const Outcome exported = Qvbase("export-csv " + Quoted(protocol) + " " + Quoted(csv));
    // 1 because rows were left out; each damaged line is named, then the count of rows that were
    // exported.
    EXPECT_EQ(exported.status, 1) << exported.err;
    EXPECT_EQ(exported.out, "Строка 24 протокола повреждена и не выгружена.\n"
                            "Строка 25 протокола повреждена и не выгружена.\n"
                            "Строк с попытками: 4.\n");

    // Python's csv module reads the file as UTF-8 after a BOM, with ; as the delimiter.
    const fs::path reader =
        Write("read.py", "import csv, json, sys\n"
                         "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                         "    print(json.dumps(list(csv.reader(f, delimiter=';')), "
                         "ensure_ascii=False))\n");
    const Outcome read = Shell("python3 " + Quoted(reader) + " " + Quoted(csv));
    ASSERT_EQ(read.status, 0) << read.err;
    // Cells starting with =, -, @ or + get a leading apostrophe so spreadsheets do not take them
    // as formulas. HTML is rendered: &alpha; becomes α, &#8730; becomes √ and <i>отлично</i>
    // becomes отлично, while the escaped name comes back as typed. 66.67 becomes 66,67, 50 stays
    // 50, dates become 2026-12-12, and inner spaces are kept.
    EXPECT_EQ(read.out, "[[\"Тестируемый(ая)\", \"Группа\", \"Дисциплина\", \"Дата сдачи\", "
                        "\"Время сдачи\", \"Набрано процентов\", \"Оценка\"], "
                        "[\"Иванов \\\"Ваня\\\" <b>; &amp;\", \"'=СУММ(A1)\", \"Физика α\", "
                        "\"2026-12-12\", \"10:00:00\", \"66,67\", \"хорошо\"], "
                        "[\"'-Петров\", \"'@10-Б\", \"Физика\", \"2026-12-12\", \"10:00:00\", "
                        "\"100,00\", \"отлично\"], "
                        "[\" Сидоров  Пётр \", \"'+7\", \"Физика\", \"2026-12-12\", \"10:00:00\", "
                        "\"0,00\", \"'=2\"], "
                        "[\"Ли ≤ 𝑥\", \"π-1\", \"√ √\", \"2026-12-12\", \"10:00:00\", \"50\", "
                        "\"≈\"]]\n");
    // The CSV starts with a UTF-8 BOM.
    EXPECT_TRUE(ReadWholeFile(csv).starts_with("\xEF\xBB\xBF"));

    // Writing the CSV over its own protocol is refused, and the protocol keeps every byte.
    ExpectError(Qvbase("export-csv " + Quoted(protocol) + " " + Quoted(protocol)), "совпадает");
    EXPECT_EQ(ReadWholeFile(protocol), bytes);
}

// Tags match in any case. Cells holding ;, " or a newline are quoted, with quotes doubled, and
// outer spaces are trimmed (" 5 " becomes 5). Entities are decoded (&lt;b&gt; becomes <b>), and
// rows end in CRLF. RowCount counts the data rows only, without the header.
TEST(ProtocolCsv, CellsQuotedAsRfc4180AndNoTableRefused) {
    const ProtocolCsv csv = ProtocolToCsv(
        "<table><tr><td>a<td>b<td>c<td>d<td>e<td>f<td>g"
        "<TR><TD>x;y<TD>say \"hi\"<TD>D\n2<TD>01.01.2026<TD>09:00<TD> 5 <TD>&lt;b&gt;</table>");
    EXPECT_EQ(csv.Bytes, "\xEF\xBB\xBF"
                         "a;b;c;d;e;f;g\r\n"
                         "\"x;y\";\"say \"\"hi\"\"\";\"D\n2\";2026-01-01;09:00;5;<b>\r\n");
    EXPECT_EQ(csv.RowCount, 1);
    EXPECT_THROW((void)ProtocolToCsv("<html><body>no table</body></html>"), Exception);
    EXPECT_THROW((void)ProtocolToCsv(""), Exception);
}

// Day-first dates with dots become year-month-day, which spreadsheets in every locale read as
// dates; a date whose order cannot be known, or no date at all, stays as the protocol has it.
TEST(ProtocolCsv, DatesWithDotsBecomeYearMonthDay) {
    // Day and month may have one or two digits and the year two or four, "26" being read as 2026.
    // Day 32, month 13, a three-digit year, a missing part or a trailing dot keeps the text as
    // written.
    const struct {
        const char* Written;
        const char* Cell;
    } cases[] = {
        {"13.12.2026", "2026-12-13"},
        {"1.2.26", "2026-02-01"},
        {" 05.11.2026 ", "2026-11-05"},
        {"2026-12-13", "2026-12-13"},
        {"12/13/26", "12/13/26"},
        {"32.12.2026", "32.12.2026"},
        {"13.13.2026", "13.13.2026"},
        {"13.12.202", "13.12.202"},
        {"13.12", "13.12"},
        {"13..2026", "13..2026"},
        {"13.12.2026.", "13.12.2026."},
    };
    for (const auto& c : cases) {
        const ProtocolCsv csv = ProtocolToCsv(std::string("<table><tr><td>a<td>b<td>c<td>d<td>e"
                                                          "<td>f<td>g<tr><td>N<td>G<td>D<td>") +
                                              c.Written + "<td>09:00<td>50<td>3</table>");
        // Compared from the data row on, so the header does not matter.
        EXPECT_EQ(csv.Bytes.substr(csv.Bytes.find("N;G;D;")),
                  std::string("N;G;D;") + c.Cell + ";09:00;50;3\r\n")
            << c.Written;
    }
}

} // namespace
} // namespace qv
