/*
 * Builds and updates the protocol, an HTML table of test results kept as a list of lines.
 * BeginProtocolRow opens an examinee's row on the result page held in memory, and EndProtocolRow
 * completes it. EndProtocolRow then adds the row's two lines to the file on disk under the lock
 * beside it, trying the configured path first and then the fallback. On success the page is
 * replaced by the lines just saved. Rows are always inserted before the last closing line, so the
 * table stays closed.
 */
#include "session/Protocol.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "session/Pages.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace qv {
namespace {

bool FileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The file's lines; a missing or empty file is a new protocol.
ProtocolLines ReadProtocolOrNew(const std::filesystem::path& path) {
    ProtocolLines lines;
    if (FileExists(path))
        lines = SplitProtocolLines(ReadWholeFile(path));
    // A file that splits into no lines starts from the header. The header has no closing line, so
    // InsertRows adds one after the rows.
    return lines.empty() ? ProtocolHeaderLines() : lines;
}

// Puts the rows before the last closing line, or at the end followed by a closing line when the
// file has none.
void InsertRows(ProtocolLines& lines, const ProtocolLines& rows) {
    // Searching from the back finds the last closing line. For lines [head, row, close],
    // prev(closing.base()) points at close, so new rows land between row and close.
    const auto closing = std::find(lines.rbegin(), lines.rend(), ProtocolClosingLine);
    if (closing == lines.rend()) {
        lines.insert(lines.end(), rows.begin(), rows.end());
        lines.emplace_back(ProtocolClosingLine);
        return;
    }
    lines.insert(std::prev(closing.base()), rows.begin(), rows.end());
}

std::string CannotCreateText(const std::filesystem::path& path) {
    return "Cannot create file " + PathText(path);
}

enum class SaveOutcome { Written, CannotCreate };

// Adds the rows to the file as it is on disk, under the lock beside it.
SaveOutcome AddRowsToFile(const std::filesystem::path& path, const ProtocolLines& rows,
                          const LockTiming& timing, ProtocolLines& written) {
    ProtocolLock lock(LockPathFor(path), timing);
    // Only CannotCreate lets the caller move on to the fallback; a lock held too long by another
    // station throws instead.
    switch (lock.Acquire()) {
    case LockResult::Acquired:
        break;
    case LockResult::CannotCreate:
        return SaveOutcome::CannotCreate;
    case LockResult::TimedOut:
        throw EFileError(Utf8ToCp1251("Файл протокола ") + PathText(path) +
                         Utf8ToCp1251(" занят другой станцией, строка попытки не записана."));
    }
    ProtocolLines lines = ReadProtocolOrNew(path);
    InsertRows(lines, rows);
    // A save that fails after the lock is held throws rather than returning CannotCreate, so the
    // fallback is not tried in that case.
    if (!SaveWholeFile(path, PageBytes(lines)))
        throw EFileError(CannotCreateText(path));
    // The caller gets the whole file as saved, including rows that other stations have added.
    written = std::move(lines);
    return SaveOutcome::Written;
}

} // namespace

ProtocolLines ProtocolHeaderLines() {
    ProtocolLines lines = StandardHeadLines();
    lines.insert(lines.end(),
                 {
                     R"(<body bgcolor="DDDDDD" text="black" background="file://)" +
                         std::string(BackgroundImageFile) + R"(">)",
                     Utf8ToCp1251(R"(<H1 align="center">Результаты тестирования:</H1>)"),
                     "<TABLE BORDER BORDERCOLOR=Black>",
                     R"(<TR BGCOLOR="#EEEEFF">)",
                     Utf8ToCp1251("<TD><b>Тестируемый(ая)</b></TD>"),
                     Utf8ToCp1251("<TD><b>Группа</b></TD>"),
                     Utf8ToCp1251("<TD><b>Дисциплина</b></TD>"),
                     Utf8ToCp1251("<TD><b>Дата сдачи</b></TD>"),
                     Utf8ToCp1251("<TD><b>Время сдачи</b></TD>"),
                     Utf8ToCp1251("<TD><b>Набрано процентов</b></TD>"),
                     Utf8ToCp1251("<TD><b>Оценка</b></TD>"),
                 });
    return lines;
}

std::filesystem::path ProtocolPath(std::string_view folder, std::string_view name) {
    return std::filesystem::path(Cp1251ToUtf8(folder)) / (Cp1251ToUtf8(name) + ".HTM");
}

std::filesystem::path ProtocolPath(const Settings& settings) {
    return ProtocolPath(settings.ResultFilePath, settings.ResultFileName);
}

std::filesystem::path FallbackProtocolPath() {
    return "Result.htm";
}

ProtocolLines SplitProtocolLines(std::string_view bytes) {
    ProtocolLines lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(bytes.substr(start));
            break;
        }
        lines.emplace_back(bytes.substr(start, end - start));
        // CR LF counts as one break, and a lone CR or LF also ends a line. For example, "a\r\n\nb"
        // gives "a", "", "b", and a trailing break adds no empty last line.
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

ProtocolLines LoadProtocol(const std::filesystem::path& path,
                           const std::filesystem::path& fallback) {
    // The fallback is read only when the configured file is absent. When neither file exists, the
    // result is a fresh header.
    if (FileExists(path))
        return ReadProtocolOrNew(path);
    return ReadProtocolOrNew(fallback);
}

void BeginProtocolRow(ProtocolLines& resultPage, const Examinee& examinee,
                      std::string_view discipline, std::string_view date, std::string_view time) {
    if (resultPage.empty())
        resultPage = ProtocolHeaderLines();
    // The closing line is dropped so that the new row continues the table; EndProtocolRow puts it
    // back.
    if (resultPage.back() == ProtocolClosingLine)
        resultPage.pop_back();
    // Only the name and group typed at the station are escaped; discipline, date and time go in as
    // they are.
    resultPage.push_back("<tr><td>" + EscapeHtml(examinee.ExamineeName) + "<td>" +
                         EscapeHtml(examinee.ExamineeGroup) + "<td>" + std::string(discipline) +
                         "<td>" + std::string(date) + "<td>" + std::string(time));
}

std::filesystem::path EndProtocolRow(ProtocolLines& resultPage, std::string_view percentText,
                                     std::string_view markText, const std::filesystem::path& path,
                                     const std::filesystem::path& fallback,
                                     const LockTiming& timing) {
    // The row that BeginProtocolRow opened must still be the page's last line; otherwise there is
    // nothing to complete.
    if (resultPage.empty() || resultPage.back() == ProtocolClosingLine)
        throw std::logic_error("EndProtocolRow: no row has been begun");
    // The row's two lines, the begun cells and the percent and mark cells, are what go to the
    // file.
    const ProtocolLines rows{resultPage.back(),
                             "<td>" + std::string(percentText) + "<td>" + std::string(markText)};
    resultPage.push_back(rows[1]);
    resultPage.emplace_back(ProtocolClosingLine);
    // CannotCreate at the configured path moves on to the fallback. If the fallback fails too, the
    // error names the fallback.
    for (const std::filesystem::path& target : {path, fallback}) {
        ProtocolLines written;
        if (AddRowsToFile(target, rows, timing, written) == SaveOutcome::Written) {
            resultPage = std::move(written);
            return target;
        }
    }
    throw EFileError(CannotCreateText(fallback));
}

std::optional<std::filesystem::path> LocateProtocolFile(const std::filesystem::path& path,
                                                        const std::filesystem::path& fallback) {
    if (FileExists(path))
        return path;
    if (FileExists(fallback))
        return fallback;
    return std::nullopt;
}

std::string ProtocolMissingText() {
    return Utf8ToCp1251(
        "Файл с результатами тестирования еще не создан или путь к файлу указан неверно.");
}

} // namespace qv
