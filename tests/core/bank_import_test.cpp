// GIFT and Aiken banks turned into plain bases: the exact base each sample gives, the remarks
// for the teacher, and the base read back by the loader as it was written.

#include "common/BaseEncoding.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "exchange/BankImport.h"
#include "session/BaseLoader.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qv {
namespace {

using Kind = ImportNoteKind;

// A note cut down to its kind and line, so a sample can list the notes it expects without their
// message text; the defaulted equality lets EXPECT_EQ compare whole vectors of them.
struct NoteAt {
    Kind kind;
    int line;
    bool operator==(const NoteAt&) const = default;
};

// Google Test finds this overload by argument-dependent lookup in the same namespace and uses it
// when an expectation fails, so a mismatched note prints as its kind number and line.
void PrintTo(const NoteAt& note, std::ostream* out) {
    *out << "kind " << static_cast<int>(note.kind) << " at line " << note.line;
}

// Keeps the notes in the order ImportBank reported them, so every comparison against a sample's
// list also checks that order.
std::vector<NoteAt> NotesOf(const BankImport& imported) {
    std::vector<NoteAt> notes;
    for (const ImportNote& note : imported.Notes)
        notes.push_back({note.Kind, note.Line});
    return notes;
}

// The model written out again in the importer's layout: equal to the base exactly when the loader
// reads every text back as it was written (a question text gains its one trailing blank).
std::string Rewritten(const QuestionBase& base) {
    std::string text;
    // The "\r\n" goes only between questions, so the text neither starts nor ends with a blank
    // line, just like the expected bases where each question after the first begins with
    // "\r\n/\\".
    for (const Question& question : base.Questions) {
        if (!text.empty())
            text += "\r\n";
        std::string questionText = question.Text.Str();
        // Only one trailing blank is taken off, the one the loader adds; a question text that
        // ended in two blanks would still differ and fail the comparison.
        if (questionText.ends_with(' '))
            questionText.pop_back();
        text += "/\\" + questionText + "\r\n";
        for (const Answer& answer : question.Answers)
            text += (answer.Right ? "+" : "-") + answer.Text.Str() + "\r\n";
        text += "\\/\r\n";
    }
    return text;
}

// One case of the BankSamples suite: a bank, how its format is given, the base it must give and
// the notes it must raise.
struct Sample {
    const char* name;
    // A set value names the format outright; nullopt passes no format, so the first Aiken sample
    // relies on the importer telling Aiken from its content.
    std::optional<BankFormat> format;
    const char* bank; // UTF-8, LF line ends
    const char* base; // the base expected, UTF-8
    // The 1-based line each note points to is where its question starts in the bank, e.g. 17 for
    // "Последний" in the second sample, not the line where the fault lies.
    std::vector<NoteAt> notes;
};

// The expected bases are UTF-8 so they stay readable here; the importer writes windows-1251, so
// the test converts its output before comparing. Questions that are dropped leave no trace in the
// base, only a note.
const std::vector<Sample> Samples = {
    {"Aiken",
     std::nullopt,
     "Какой газ нужен для дыхания?\n"
     "A. Азот\n"
     "B) Кислород\n"
     "C. Гелий\n"
     "ANSWER: B\n"
     "\n"
     "Сколько будет\n"
     "2 + 2?\n"
     "A. 4\n"
     "B. 5\n"
     "ANSWER: A\n"
     "\n"
     "Без пробела после буквы\n"
     "A)один\n"
     "B.два\n"
     "ANSWER:B\n",
     "/\\Какой газ нужен для дыхания?\r\n-Азот\r\n+Кислород\r\n-Гелий\r\n\\/\r\n"
     "\r\n/\\Сколько будет<br>2 + 2?\r\n+4\r\n-5\r\n\\/\r\n"
     "\r\n/\\Без пробела после буквы\r\n-один\r\n+два\r\n\\/\r\n",
     {}},
    {"AikenPlainTextAndBrokenQuestions",
     BankFormat::Aiken,
     "Тег <b> & \"кавычки\"?\n" // 1
     "A. <i>\n"
     "B. &amp;\n"
     "ANSWER: A\n"
     "\n"                  // 5
     "Без строки ответа\n" // 6
     "A. да\n"
     "B. нет\n"
     "\n"
     "Буква не та\n" // 10
     "A. да\n"
     "ANSWER: C\n"
     "\n"
     "Без вариантов\n" // 14
     "ANSWER: A\n"
     "\n"
     "Последний\n" // 17
     "A. да\n"
     "ANSWER: A\n"
     "\n"
     "Одна буква дважды\n" // 21
     "A. да\n"
     "A. нет\n"
     "ANSWER: A\n"
     "\n"
     "Пустой вариант\n" // 26
     "A.\n"
     "B. да\n"
     "C) нет\n"
     "ANSWER: B\n"
     "\n"
     "Верный вариант пуст\n" // 32
     "A)\n"
     "B. нет\n"
     "ANSWER: A\n"
     "\n"
     "Оборван в конце\n" // 37
     "A. да\n",
     "/\\Тег &lt;b&gt; &amp; &quot;кавычки&quot;?\r\n+&lt;i&gt;\r\n-&amp;amp;\r\n\\/\r\n"
     "\r\n/\\Пустой вариант\r\n+да\r\n-нет\r\n\\/\r\n",
     {{Kind::Unreadable, 6},
      {Kind::Unreadable, 10},
      {Kind::Unreadable, 14},
      {Kind::TooFewAnswers, 17},
      {Kind::Unreadable, 21},
      {Kind::EmptyAnswers, 26},
      {Kind::TooFewAnswers, 32},
      {Kind::Unreadable, 37}}},
    {"GiftMultipleChoiceCommentsAndCategory",
     std::nullopt,
     "// Банк по физике\n"
     "$CATEGORY: Физика/Механика\n"
     "\n"
     "::Сила:: Единица <b>силы</b>? {\n" // 4
     "=Ньютон#Верно!\n"
     "~Джоуль#Это работа\n"
     "~Ватт\n"
     "####Общий отзыв\n"
     "}\n"
     "\n"
     "// второй вопрос\n"
     "::Ссылка:: См. http://example.org/a {=да ~нет}\n",
     "/\\Единица <b>силы</b>?\r\n+Ньютон\r\n-Джоуль\r\n-Ватт\r\n\\/\r\n"
     "\r\n/\\См. http://example.org/a\r\n+да\r\n-нет\r\n\\/\r\n",
     {{Kind::Category, 2}}},
    {"GiftTrueFalseAndWeights",
     std::nullopt,
     "Вода мокрая {T}\n"
     "\n"
     "Лёд горячий {FALSE#Нет, холодный}\n"
     "\n"
     "Строчные буквы {true}\n" // 5: short answer
     "\n"
     "Без знака равенства {~%50%два ~%50%три ~%-100%ноль ~%0%пять ~шесть}\n"
     "\n"
     "Частичная оценка {=полная ~%50%половина ~%-50%штраф}\n", // 9
     "/\\Вода мокрая\r\n+Верно\r\n-Неверно\r\n\\/\r\n"
     "\r\n/\\Лёд горячий\r\n-Верно\r\n+Неверно\r\n\\/\r\n"
     "\r\n/\\Без знака равенства\r\n+два\r\n+три\r\n-ноль\r\n-пять\r\n-шесть\r\n\\/\r\n"
     "\r\n/\\Частичная оценка\r\n+полная\r\n-половина\r\n-штраф\r\n\\/\r\n",
     {{Kind::ShortAnswer, 5}, {Kind::PartialCredit, 9}}},
    {"GiftEscapesFormatsAndBlanks",
     std::nullopt,
     "::Экраны\\: все:: a \\~ b \\= c \\# d \\{ e \\} f \\: g \\\\ h\\nстрока {=\\~тильда "
     "~\\=равно}\n"
     "\n"
     "[plain] 1 < 2 & \"да\"\\nвторая {=[html]<b>жирный</b> ~<i>курсив</i>}\n"
     "\n"
     "[html] <p>Первая\n"
     "вторая</p> {=а ~б}\n"
     "\n"
     "[markdown] **важно** {=да ~нет}\n" // 8
     "\n"
     "Столица Франции — {=Париж ~Лион} — город.\n"
     "\n"
     "[moodle] Первая\n"
     "вторая {=[html]а\n"
     "и б ~в\nг}\n",
     "/\\a ~ b = c # d { e } f : g \\ h<br>строка\r\n+~тильда\r\n-=равно\r\n\\/\r\n"
     "\r\n/\\1 &lt; 2 &amp; &quot;да&quot;<br>вторая\r\n+<b>жирный</b>\r\n"
     "-&lt;i&gt;курсив&lt;/i&gt;\r\n\\/\r\n"
     "\r\n/\\<p>Первая вторая</p>\r\n+а\r\n-б\r\n\\/\r\n"
     "\r\n/\\**важно**\r\n+да\r\n-нет\r\n\\/\r\n"
     "\r\n/\\Столица Франции — _____ — город.\r\n+Париж\r\n-Лион\r\n\\/\r\n"
     "\r\n/\\Первая<br>вторая\r\n+а и б\r\n-в<br>г\r\n\\/\r\n",
     {{Kind::Markdown, 8}}},
    {"GiftSkippedAndUnreadable",
     BankFormat::Gift,
     "Просто описание без вопроса.\n"
     "\n"
     "::Эссе:: Расскажите о себе {}\n"
     "\n"
     "Сколько будет 2+2? {#4:0}\n"
     "\n"
     "Соедините {=кот -> мяу =пёс -> гав}\n"
     "\n"
     "Столица {=Париж =париж}\n"
     "\n"
     "Незакрытая {=да ~нет\n"
     "\n"
     "Два блока {=да ~нет} и {=да ~нет}\n"
     "\n"
     "::Незакрытое название Вопрос {=да ~нет}\n"
     "\n"
     "Все неверные {~да ~нет}\n" // 17
     "\n"
     "::Эссе с отзывом:: Опишите {####Общий отзыв}\n"
     "\n"
     "Столица {=Париж#<!-- не -> Лион --> =париж}\n" // 21
     "\n"
     "Соедините с отзывом {\n"
     "=кот -> мяу#<!-- звук -->\n"
     "=пёс -> гав\n"
     "####Общий отзыв}\n",
     "/\\Все неверные\r\n-да\r\n-нет\r\n\\/\r\n",
     {{Kind::Description, 1},
      {Kind::Essay, 3},
      {Kind::Numerical, 5},
      {Kind::Matching, 7},
      {Kind::ShortAnswer, 9},
      {Kind::Unreadable, 11},
      {Kind::Unreadable, 13},
      {Kind::Unreadable, 15},
      {Kind::NoRightAnswer, 17},
      {Kind::Essay, 19},
      {Kind::ShortAnswer, 21},
      {Kind::Matching, 23}}},
    // An arrow in a choice or in a comment does not make pairs; answers without text are left
    // out, and a question needs two with text; a category line right before a question.
    {"GiftArrowsAndEmptyAnswers",
     std::nullopt,
     "$CATEGORY: ООП\n"
     "Наследование в UML {\n" // 2
     "=class Child -> Parent#<!-- стрелка -> к предку -->\n"
     "~class Parent -> Child\n"
     "}\n"
     "\n"
     "Верно ли {TRUE#<!-- a = b -> c -->}\n" // 7
     "\n"
     "Пустые ответы {= ~ ~%50% ~нет#отзыв ~да}\n" // 9
     "\n"
     "Один ответ с текстом {=да ~}\n" // 11
     "\n"
     "Все пустые {~#отзыв ~[html]\n}\n", // 13
     "/\\Наследование в UML\r\n+class Child -> Parent\r\n-class Parent -> Child\r\n\\/\r\n"
     "\r\n/\\Верно ли\r\n+Верно\r\n-Неверно\r\n\\/\r\n"
     "\r\n/\\Пустые ответы\r\n-нет\r\n-да\r\n\\/\r\n",
     {{Kind::Category, 1},
      {Kind::EmptyAnswers, 9},
      {Kind::NoRightAnswer, 9},
      {Kind::TooFewAnswers, 11},
      {Kind::TooFewAnswers, 13}}},
    // Texts that would read as markers of the base: a question line starting with a sign, the
    // discipline marker on a question line, "\/" in an answer.
    {"MarkerLikeTexts",
     std::nullopt,
     "-5 + 3 = ? {=-2 ~+8 ~путь C:\\\\/temp}\n"
     "\n"
     "+ плюс <DISCIPLINE>тег и <discipline> {=да ~нет}\n",
     "/\\&#45;5 + 3 = ?\r\n+-2\r\n-+8\r\n-путь C:&#92;/temp\r\n\\/\r\n"
     "\r\n/\\&#43; плюс <DISCIPLINE >тег и <discipline >\r\n+да\r\n-нет\r\n\\/\r\n",
     {}},
    // "Ж®" in windows-1251 is the bytes C6 AE, a valid UTF-8 character that the loader would
    // take the file for UTF-8 by: the letters are written as references instead.
    {"Windows1251ThatLooksLikeUtf8",
     std::nullopt,
     "Ж® {=a ~b}\n",
     "/\\&#1046;&#174;\r\n+a\r\n-b\r\n\\/\r\n",
     {}},
};

// Each Sample runs the one TEST_P below once, as its parameter.
class BankSamples : public testing::TestWithParam<Sample> {};

TEST_P(BankSamples, GiveTheBaseExactlyAndReadBackAsWritten) {
    const Sample& sample = GetParam();
    const BankImport imported = ImportBank(sample.bank, sample.format);
    // BaseText is windows-1251 bytes; the expected text is UTF-8, hence the conversion.
    EXPECT_EQ(Cp1251ToUtf8(imported.BaseText), sample.base);
    EXPECT_EQ(NotesOf(imported), sample.notes);

    // Read as the station reads a base file: its encoding judged first.
    const BaseText text = DecodeBaseText(imported.BaseText);
    // The decoder must judge every imported base as windows-1251 and hand its bytes back
    // unchanged; a base it took for UTF-8 would load with other letters.
    EXPECT_EQ(text.Encoding, BaseEncoding::Windows1251);
    EXPECT_EQ(text.Text, imported.BaseText);
    const ParsedBase loaded = ParseBase(text.Text);
    // The same question count on both sides shows that no question was split or joined when the
    // loader read the base.
    EXPECT_EQ(loaded.Base.QuestionCount(), imported.QuestionCount);
    EXPECT_EQ(loaded.Base.Discipline, "");
    // Writing the loaded model out again must give the importer's bytes exactly, so every question
    // and answer text survived the loader unchanged.
    EXPECT_EQ(Rewritten(loaded.Base), imported.BaseText);
    // The only problem the loader may report is a missing right answer, which the importer keeps
    // on purpose, as in the "Все неверные" question.
    for (const BaseProblem& problem : loaded.Problems)
        EXPECT_EQ(problem.Kind, BaseProblemKind::NoRightAnswer) << problem.Message();
}

// Names each instance after its sample, so a failure shows the case, e.g. Banks/BankSamples.Aiken.
INSTANTIATE_TEST_SUITE_P(Banks, BankSamples, testing::ValuesIn(Samples),
                         [](const auto& sample) { return std::string(sample.param.name); });

TEST(BankImport, NotesNameTheLineAndWhat) {
    const BankImport imported = ImportBank("$CATEGORY: Физика\n\nВопрос {=полная ~%25%четверть ~ "
                                           "~}\n\nЭссе {}\n\nОдин ответ {~да ~}\n");
    const std::vector<std::string> expected = {
        "Строка 1: категория «Физика» не переносится: все вопросы идут в одну базу.",
        "Строка 3: ответ «четверть» с частичной оценкой записан как неверный.",
        "Строка 3: пропущено ответов без текста: 2.",
        "Строка 5: вопрос-эссе пропущен: в базе только вопросы с выбором ответов.",
        "Строка 7: вопрос пропущен: у него меньше двух ответов с текстом.",
    };
    std::vector<std::string> messages;
    for (const ImportNote& note : imported.Notes)
        messages.push_back(Cp1251ToUtf8(note.Message()));
    EXPECT_EQ(messages, expected);
}

TEST(BankImport, UtfEightWindows1251AndByteOrderMarkGiveOneBase) {
    // Characters that windows-1251 has no letter for become numeric references in the base, e.g. α
    // as &#945; and the emoji as &#128512;.
    const std::string bank = "Грек α и смайл 😀? {=да ~нет}\n";
    const std::string expected = "/\\Грек &#945; и смайл &#128512;?\r\n+да\r\n-нет\r\n\\/\r\n";
    EXPECT_EQ(Cp1251ToUtf8(ImportBank(bank).BaseText), expected);
    // A UTF-8 byte order mark in front changes nothing in the base.
    EXPECT_EQ(Cp1251ToUtf8(ImportBank("\xEF\xBB\xBF" + bank).BaseText), expected);

    // A bank already in windows-1251, with CRLF line ends, gives a plain base; the dash exists in
    // windows-1251 and stays a character.
    const std::string cp1251 = Utf8ToCp1251("Ёлка — ель? {=да ~нет}\r\n");
    EXPECT_EQ(Cp1251ToUtf8(ImportBank(cp1251).BaseText),
              "/\\Ёлка — ель?\r\n+да\r\n-нет\r\n\\/\r\n");

    // Bytes FF FE at the start, the UTF-16 little-endian byte order mark, make the import throw
    // instead of giving a base.
    EXPECT_THROW((void)ImportBank("\xFF\xFE{\0}\0"), Exception);
    // Marked as UTF-8, but an overlong form inside: a damaged file, refused.
    EXPECT_THROW((void)ImportBank("\xEF\xBB\xBF" + bank + "\xC0\x85"), Exception);
}

TEST(BankImport, LimitsOfTheBaseAreReported) {
    // The first question gets 21 answers, with only the last one right.
    std::string bank;
    for (int i = 1; i <= 21; ++i)
        bank += (i == 21 ? "=" : "~") + std::to_string(i) + " ";
    bank = "Много ответов {" + bank + "}\n";
    for (int q = 2; q <= MaxQuestions + 2; ++q)
        bank += "\nВопрос " + std::to_string(q) + " {=да ~нет}\n";

    const BankImport imported = ImportBank(bank);
    // The importer stops at the limit and counts only the questions it kept.
    EXPECT_EQ(imported.QuestionCount, MaxQuestions);
    ASSERT_EQ(imported.Notes.size(), 3U);
    // The right answer was the 21st: the question is kept with its first 20 answers.
    EXPECT_EQ(imported.Notes[0], (ImportNote{Kind::TooManyAnswers, 1, "21"}));
    // Once the answers are cut to the first 20 no right one is left, so a second note follows on
    // the same line, with empty text.
    EXPECT_EQ(imported.Notes[1], (ImportNote{Kind::NoRightAnswer, 1, ""}));
    // 2 * 513 - 1 is the line where question 513, the first one past the limit, starts; "2" is how
    // many questions were left out.
    EXPECT_EQ(imported.Notes[2], (ImportNote{Kind::TooManyQuestions, 2 * 513 - 1, "2"}));

    const QuestionBase base = ParseBaseForLoading(imported.BaseText);
    EXPECT_EQ(base.QuestionCount(), MaxQuestions);
    // The loader sees the shortened answer list, exactly MaxAnswers long.
    EXPECT_EQ(base.Questions[0].AnswerCount(), MaxAnswers);
}

TEST(BankImport, FormatFromTheContentOrTheCaller) {
    const std::string aiken = "Вопрос\nA. да\nB. нет\nANSWER: A\n";
    // Option lines followed by an ANSWER line make a bank Aiken; text with a brace block, or no
    // text at all, is taken as GIFT.
    EXPECT_EQ(GuessBankFormat(aiken), BankFormat::Aiken);
    EXPECT_EQ(GuessBankFormat("Вопрос {=a ~b}\n"), BankFormat::Gift);
    // "ANSWER:" that follows no option line is GIFT text.
    EXPECT_EQ(GuessBankFormat("ANSWER: A\n\nВопрос {=a ~b}\n"), BankFormat::Gift);
    EXPECT_EQ(GuessBankFormat(""), BankFormat::Gift);

    const BankImport asGift = ImportBank(aiken, BankFormat::Gift);
    EXPECT_EQ(asGift.QuestionCount, 0);
    EXPECT_EQ(NotesOf(asGift), (std::vector<NoteAt>{{Kind::Description, 1}}));

    // Names in upper and in lower case both parse, as the two lines show; a name the importer does
    // not know gives nullopt.
    EXPECT_EQ(ParseBankFormat("GIFT"), BankFormat::Gift);
    EXPECT_EQ(ParseBankFormat("aiken"), BankFormat::Aiken);
    EXPECT_EQ(ParseBankFormat("xml"), std::nullopt);
}

} // namespace
} // namespace qv
