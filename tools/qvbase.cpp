// qvbase: the question base tool for teachers and scripts. It shows a base as JSON, lists what a
// teacher must fix in it, and converts between the plain and the encoded form, with the same
// core that the program uses to load bases.
//
// Exit status: 0 done, 1 `check` found problems, 2 an error (one line on standard error).

#include "cipher/EncodedBase.h"
#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "exchange/BankImport.h"
#include "exchange/ProtocolCsv.h"
#include "print/ProtocolIndex.h"
#include "session/BaseLoader.h"
#include "session/PendingRows.h"
#include "settings/FilePlaces.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
// QV_ISATTY picks the platform's terminal test, so ReadPassword can prompt only when standard
// input is a terminal.
#define QV_ISATTY _isatty
#else
#include <unistd.h>
#define QV_ISATTY isatty
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;

// These three values are the only statuses main returns: a command's own 0 or 1, or 2 from any
// caught exception or a failed write to standard output.
constexpr int ExitDone = 0;
constexpr int ExitProblems = 1;
constexpr int ExitError = 2;

// main appends this line to the reason of every UsageError; Help is printed only for the help and
// --help commands.
constexpr std::string_view Usage =
    "Использование: qvbase info БАЗА | check БАЗА | encode ОТКРЫТАЯ ЗАКОДИРОВАННАЯ | "
    "decode ЗАКОДИРОВАННАЯ ОТКРЫТАЯ [--password-file ФАЙЛ] | pending | "
    "import БАНК ОТКРЫТАЯ [--format gift|aiken] | export-csv ПРОТОКОЛ ТАБЛИЦА.csv";

constexpr std::string_view Help =
    "qvbase — работа с базами вопросов Quorvalen.\n"
    "\n"
    "  qvbase info БАЗА       база в виде JSON (тексты в UTF-8) с кодировкой файла\n"
    "  qvbase check БАЗА      кодировка файла и что исправить в базе, с номерами строк;\n"
    "                         код выхода 0 — замечаний нет, 1 — есть\n"
    "  qvbase encode ОТКРЫТАЯ ЗАКОДИРОВАННАЯ   зашифровать файл паролем\n"
    "  qvbase decode ЗАКОДИРОВАННАЯ ОТКРЫТАЯ   расшифровать файл\n"
    "  qvbase pending         результаты этой станции, которые ждут записи в протокол\n"
    "  qvbase import БАНК ОТКРЫТАЯ [--format gift|aiken]\n"
    "                         база из банка вопросов GIFT или Aiken (UTF-8 или\n"
    "                         windows-1251; формат без --format — по содержимому);\n"
    "                         что пропущено или изменено, выводится с номерами строк,\n"
    "                         тогда код выхода 1\n"
    "  qvbase export-csv ПРОТОКОЛ ТАБЛИЦА.csv  протокол тестирования в CSV для\n"
    "                         электронной таблицы; повреждённые строки выводятся и\n"
    "                         пропускаются, тогда код выхода 1\n"
    "\n"
    "База с расширением .csk считается закодированной. Пароль читается из файла,\n"
    "указанного в --password-file ФАЙЛ, а без него — одной строкой со стандартного входа.\n"
    "При ошибке выводится одна строка на стандартный вывод ошибок, код выхода 2.\n";

// A mistake in the command line: reported with the usage line.
class UsageError final : public Exception {
public:
    // The reason is stored in windows-1251 like every Exception here, and main converts what()
    // back to UTF-8 before printing it.
    explicit UsageError(std::string_view utf8Reason) : Exception(Utf8ToCp1251(utf8Reason)) {}
};

// command is the first word that is not an option, files holds the later words in order, and a
// repeated option keeps its last value.
struct Arguments {
    std::string command;
    std::vector<fs::path> files;
    std::optional<fs::path> passwordFile;
    std::optional<std::string> format; // import: the bank's format
};

// Options may stand anywhere and take their value either as the next word or after '='; e.g.
// "decode a.csk b.ask --password-file p.txt" gives command "decode", files [a.csk, b.ask] and
// passwordFile p.txt.
Arguments ParseArguments(int argc, char** argv) {
    Arguments args;
    constexpr std::string_view PasswordOption = "--password-file";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == PasswordOption) {
            // The pre-increment takes the next word as the value; reaching argc means the option
            // was the last word, with no value.
            if (++i == argc)
                throw UsageError("после --password-file нужно имя файла с паролем.");
            args.passwordFile = fs::path(argv[i]);
        } else if (arg.starts_with(PasswordOption) && arg[PasswordOption.size()] == '=') {
            // The exact-match branch above has already taken "--password-file", so here arg is
            // longer and the '=' test stays in range; "--password-file=" yields an empty path.
            args.passwordFile = fs::path(arg.substr(PasswordOption.size() + 1));
        } else if (arg == "--format") {
            if (++i == argc)
                throw UsageError("после --format нужен формат: gift или aiken.");
            args.format = argv[i];
        } else if (arg.starts_with("--format=")) {
            args.format = arg.substr(std::string_view("--format=").size());
        } else if (arg.starts_with("--") && arg != "--help") {
            throw UsageError("неизвестный ключ " + std::string(arg) + ".");
        } else if (args.command.empty()) {
            args.command = arg;
        } else {
            args.files.emplace_back(arg);
        }
    }
    return args;
}

// The count must match exactly: info and check need 1 file, encode, decode, import and export-csv
// need 2, and pending needs 0.
void RequireFileCount(const Arguments& args, size_t count) {
    if (args.files.size() != count)
        throw UsageError("команде " + args.command + " нужно файлов: " + std::to_string(count) +
                         ".");
}

// Every trailing CR and LF is removed, so "secret\r\n" gives "secret" and a CRLF password file
// reads the same as an LF one.
std::string TrimLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The password in windows-1251, as the password dialog would give it. nullopt: standard input
// ended without a line, which is the tool's way to cancel.
std::optional<std::string> ReadPassword(const Arguments& args) {
    // Only the file's first line is used: find returns npos when there is no newline, and substr
    // then keeps the whole file; "pw\r\nrest" gives "pw", and an empty file gives an empty
    // password.
    if (args.passwordFile) {
        const std::string bytes = ReadWholeFile(*args.passwordFile);
        return Utf8ToCp1251(TrimLineEnd(bytes.substr(0, bytes.find('\n'))));
    }
    // The prompt goes to standard error and only to a terminal, so piped input gets no prompt and
    // standard output keeps only the result.
    if (QV_ISATTY(0) != 0)
        std::cerr << "Пароль: " << std::flush;
    std::string line;
    // An empty line still counts as a line and gives an empty password; only the end of input
    // returns nullopt.
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return Utf8ToCp1251(TrimLineEnd(line));
}

// Turns the cancel case into an Exception, so a command that needs a password stops with status 2.
std::string RequirePassword(const Arguments& args) {
    std::optional<std::string> password = ReadPassword(args);
    if (!password)
        throw Exception(Utf8ToCp1251("Пароль не введён."));
    return *password;
}

// With the error_code overloads a failed query yields false instead of throwing: an unreadable
// path is reported as not found, and a directory is refused too.
void RequireExisting(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error) || fs::is_directory(path, error))
        throw EFileError(Utf8ToCp1251("Файл ") + PathText(path) + Utf8ToCp1251(" не найден."));
}

void AppendJsonString(std::string& out, std::string_view cp1251) {
    out += '"';
    for (const char c : Cp1251ToUtf8(cp1251)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                // Here c is below 0x20 and so non-negative, so the cast gives the byte's own
                // value; six characters plus the terminator fit in the 8-byte buffer.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The JSON is built by hand: the first element is preceded by "\n" and each later one by ",\n", so
// no trailing comma appears.
std::string BaseJson(const QuestionBase& base, BaseEncoding encoding) {
    std::string out = "{\n  \"encoding\": ";
    AppendJsonString(out, EncodingName(encoding));
    out += ",\n  \"discipline\": ";
    AppendJsonString(out, base.Discipline);
    out += ",\n  \"questions\": [";
    const char* questionSeparator = "\n";
    for (const Question& q : base.Questions) {
        out += questionSeparator;
        questionSeparator = ",\n";
        out += "    {\n      \"text\": ";
        AppendJsonString(out, q.Text);
        out += ",\n      \"right_count\": " + std::to_string(q.RightCount);
        out += ",\n      \"wrong_count\": " + std::to_string(q.WrongCount);
        out += ",\n      \"answers\": [";
        const char* answerSeparator = "\n";
        for (const Answer& a : q.Answers) {
            out += answerSeparator;
            answerSeparator = ",\n";
            out += "        {\"text\": ";
            AppendJsonString(out, a.Text);
            out += a.Right ? ", \"right\": true}" : ", \"right\": false}";
        }
        // An empty answer list closes right after its bracket as "[]"; otherwise the bracket goes
        // on its own line.
        out += q.Answers.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    out += base.Questions.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// The password is read through a callback handed to ReadBaseText; a nullopt result ends the
// command with the same message as RequirePassword.
BaseText ReadBase(const Arguments& args, TBlowfish& fcr) {
    RequireFileCount(args, 1);
    std::optional<BaseText> text =
        ReadBaseText(args.files[0], fcr, [&args] { return ReadPassword(args); });
    if (!text)
        throw Exception(Utf8ToCp1251("Пароль не введён."));
    return std::move(*text);
}

// Info parses with ParseBaseForLoading, while Check uses ParseBase and reports its Problems list.
int Info(const Arguments& args, TBlowfish& fcr) {
    const BaseText text = ReadBase(args, fcr);
    std::cout << BaseJson(ParseBaseForLoading(text.Text), text.Encoding);
    return ExitDone;
}

// The question count is printed only when there are no problems; any problem makes the status 1.
int Check(const Arguments& args, TBlowfish& fcr) {
    const BaseText text = ReadBase(args, fcr);
    const ParsedBase parsed = ParseBase(text.Text);
    std::cout << "Кодировка: " << Cp1251ToUtf8(EncodingName(text.Encoding)) << ".\n";
    for (const BaseProblem& problem : parsed.Problems)
        std::cout << Cp1251ToUtf8(problem.Message()) << '\n';
    if (!parsed.Problems.empty())
        return ExitProblems;
    std::cout << "Замечаний нет, вопросов: " << parsed.Base.QuestionCount() << ".\n";
    return ExitDone;
}

// Both conversions stream the file in fixed chunks: memory does not grow with its size.
int Encode(const Arguments& args, TBlowfish& fcr) {
    // The count and the source's existence are checked before the password is asked for, so a
    // wrong path fails before anything is typed.
    RequireFileCount(args, 2);
    RequireExisting(args.files[0]);
    const std::string password = RequirePassword(args);
    EncodeBaseFile(fcr, args.files[0], args.files[1], password);
    return ExitDone;
}

int Decode(const Arguments& args, TBlowfish& fcr) {
    RequireFileCount(args, 2);
    RequireExisting(args.files[0]);
    const std::string password = RequirePassword(args);
    DecodeBaseFile(fcr, args.files[0], args.files[1], password);
    return ExitDone;
}

// A whole result file, written as bases and settings are: new file, then rename.
void WriteResult(const fs::path& path, std::string_view bytes) {
    // A failed save becomes an EFileError whose text comes from SaveFailureText for that path.
    const SaveResult saved = SaveWholeFile(path, bytes);
    if (!saved)
        throw EFileError(SaveFailureText(path, saved));
}

// The result must not replace its own source: a bank or a protocol is the teacher's only copy.
void RequireDifferentFiles(const fs::path& source, const fs::path& result) {
    // equivalent returns false when the result does not exist yet or the query fails, so only an
    // existing file that is the same as the source is refused.
    std::error_code error;
    if (fs::equivalent(source, result, error))
        throw UsageError("файл результата совпадает с исходным файлом.");
}

int Import(const Arguments& args) {
    RequireFileCount(args, 2);
    // An encoded result path is refused before any file is read.
    if (IsEncodedBasePath(args.files[1]))
        throw UsageError("import записывает открытую базу (.ask); закодируйте её затем командой "
                         "encode.");
    std::optional<BankFormat> format;
    // Without --format, format stays nullopt when passed to ImportBank; a value ParseBankFormat
    // does not accept is a usage error.
    if (args.format) {
        format = ParseBankFormat(*args.format);
        if (!format)
            throw UsageError("формат банка вопросов — gift или aiken.");
    }
    RequireExisting(args.files[0]);
    RequireDifferentFiles(args.files[0], args.files[1]);
    const BankImport imported = ImportBank(ReadWholeFile(args.files[0]), format);
    // With no questions, the notes are printed, nothing is written and the status is 2; otherwise
    // the base is written first, then the report, with status 1 if there are any notes.
    if (imported.QuestionCount == 0) {
        for (const ImportNote& note : imported.Notes)
            std::cout << Cp1251ToUtf8(note.Message()) << '\n';
        throw Exception(NoQuestionsImportedText());
    }
    WriteResult(args.files[1], imported.BaseText);
    std::cout << Cp1251ToUtf8(ImportReportText(imported));
    return imported.Notes.empty() ? ExitDone : ExitProblems;
}

int ExportCsv(const Arguments& args) {
    RequireFileCount(args, 2);
    RequireExisting(args.files[0]);
    RequireDifferentFiles(args.files[0], args.files[1]);
    // Read in blocks and written as it goes: a protocol of years fits in little memory.
    const ProtocolReader reader(args.files[0]);
    // The index is built from the whole protocol first; WriteProtocolCsv then reads the same
    // reader again together with it.
    const ProtocolIndex index = BuildProtocolIndex(reader);
    ProtocolCsvStream csv;
    // csv is captured by reference, so its DamagedLines and RowCount are still available after the
    // save; the lambda returns csv.Written to SaveFileContent.
    const SaveResult saved = SaveFileContent(args.files[1], [&](const ChunkSink& sink) {
        csv = WriteProtocolCsv(reader, index, sink);
        return csv.Written;
    });
    if (!saved)
        throw EFileError(SaveFailureText(args.files[1], saved));
    // Damaged rows are listed only after the CSV has been saved, and any of them makes the status
    // 1.
    for (const int line : csv.DamagedLines)
        std::cout << Cp1251ToUtf8(DamagedProtocolRowText(line)) << '\n';
    std::cout << "Строк с попытками: " << csv.RowCount << ".\n";
    return csv.DamagedLines.empty() ? ExitDone : ExitProblems;
}

// The rows this account's station keeps until the protocol takes them, with the reason.
int Pending(const Arguments& args, const FilePlaces& places, const TimeSource& clock) {
    // The pending file's place and the clock come from main, not from the command line.
    RequireFileCount(args, 0);
    const PendingRows pending(places.PendingRowsFile, clock);
    const std::vector<PendingRow> rows = pending.List();
    // The file's path is printed in both cases, and the status is 0 whether or not rows are
    // waiting.
    if (rows.empty()) {
        std::cout << "Результатов, ожидающих записи в протокол, нет (" << pending.File().string()
                  << ").\n";
        return ExitDone;
    }
    std::cout << "Ожидают записи в протокол: " << rows.size() << " (" << pending.File().string()
              << ").\n";
    for (const PendingRow& row : rows) {
        std::cout << "\n" << row.Protocol.string() << ": " << Cp1251ToUtf8(row.Reason) << "\n";
        // Each stored row is split into protocol lines, each printed indented by two spaces under
        // its protocol and reason.
        for (const std::string& line : SplitProtocolLines(row.Row))
            std::cout << "  " << Cp1251ToUtf8(line) << '\n';
    }
    return ExitDone;
}

// Help is handled before the cipher is set up; only info, check, encode and decode use the cipher,
// while pending, import and export-csv do not.
int Run(int argc, char** argv, const FilePlaces& places, const TimeSource& clock) {
    const Arguments args = ParseArguments(argc, argv);
    if (args.command == "help" || args.command == "--help") {
        std::cout << Help;
        return ExitDone;
    }
    // The base cipher instance, as the main window's FCr.
    TBlowfish fcr;
    fcr.SetCipherMode(TCipherMode::CBC);
    if (args.command == "info")
        return Info(args, fcr);
    if (args.command == "check")
        return Check(args, fcr);
    if (args.command == "encode")
        return Encode(args, fcr);
    if (args.command == "decode")
        return Decode(args, fcr);
    if (args.command == "pending")
        return Pending(args, places, clock);
    if (args.command == "import")
        return Import(args);
    if (args.command == "export-csv")
        return ExportCsv(args);
    // An empty command and an unknown one are told apart in the message.
    throw UsageError(args.command.empty() ? "не указана команда."
                                          : "неизвестная команда " + args.command + ".");
}

// The text must already be UTF-8; it goes out as one line with the tool's prefix.
void PrintError(std::string_view utf8) {
    std::cerr << "qvbase: " << utf8 << '\n';
}

} // namespace
} // namespace qv

int main(int argc, char** argv) {
    try {
        // When argc is 0 there is no argv[0], so the tool's name is used instead.
        const qv::FilePlaces places =
            qv::FindFilePlaces(argc > 0 ? argv[0] : "qvbase", qv::ProcessEnvironment());
        const qv::SystemClock clock;
        const int status = qv::Run(argc, argv, places, clock);
        // Flushing before the stream check makes a buffered write that failed visible, turning a
        // result into status 2.
        std::cout.flush();
        if (!std::cout) {
            qv::PrintError("не удается вывести результат.");
            return qv::ExitError;
        }
        return status;
    } catch (const qv::UsageError& e) {
        // Only usage errors get the usage line appended after their reason.
        qv::PrintError(qv::Cp1251ToUtf8(e.what()) + " " + std::string(qv::Usage));
    } catch (const qv::EKeyError&) {
        // The cipher's own text is English; the tool speaks Russian.
        qv::PrintError("пароль должен быть длиной от 1 до 56 знаков.");
    } catch (const qv::Exception& e) {
        // This handler must stay after the UsageError one, since UsageError derives from Exception
        // and would otherwise lose its usage line.
        qv::PrintError(qv::Cp1251ToUtf8(e.what()));
    } catch (const std::exception& e) {
        // Errors from outside qv keep their own text, after a fixed prefix.
        qv::PrintError(std::string("внутренняя ошибка: ") + e.what());
    }
    // Every handler above falls through to this line, so each caught exception ends with status 2.
    return qv::ExitError;
}
