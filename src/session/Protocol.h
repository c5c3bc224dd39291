#pragma once
// The testing protocol: an HTML file with one table row per finished attempt, kept in memory as a
// list of lines (ResultPage) and written back at the end of each attempt.
//
// Several stations may write one protocol in a shared folder. The end of an attempt therefore
// takes a lock beside the file, reads the file as it is on disk at that moment, puts this
// attempt's row before its closing line and replaces the file in one step (new file, rename), so
// that no station's row is lost and a crash or full disk leaves the old file whole.

#include "session/ProtocolLock.h"
#include "session/vars.h"
#include "settings/Settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using ProtocolLines = std::vector<std::string>;

inline constexpr std::string_view ProtocolClosingLine = "</table></body></html>";

// The fifteen lines of a protocol without attempts (no closing line yet).
[[nodiscard]] ProtocolLines ProtocolHeaderLines();

// The protocol file: the settings' folder and name with ".HTM" added (windows-1251 settings texts).
[[nodiscard]] std::filesystem::path ProtocolPath(std::string_view folder, std::string_view name);
[[nodiscard]] std::filesystem::path ProtocolPath(const Settings& settings);
// "Result.htm" in the current directory, where the protocol goes when its folder cannot take it.
[[nodiscard]] std::filesystem::path FallbackProtocolPath();

// The lines of a protocol file; CR LF, LF and CR each end a line.
[[nodiscard]] ProtocolLines SplitProtocolLines(std::string_view bytes);

// The protocol at the path, else at the fallback, else a new one (the header lines); a file that
// exists but is empty counts as a new protocol. Nothing is written. Throws EFileError when an
// existing file cannot be read.
[[nodiscard]] ProtocolLines LoadProtocol(const std::filesystem::path& path,
                                         const std::filesystem::path& fallback);

// Begins this attempt's row: removes the closing line and adds the row's first half (name and
// group escaped; the discipline is the teacher's HTML). date and time: the system's short date
// and long time of the start.
void BeginProtocolRow(ProtocolLines& resultPage, const Examinee& examinee,
                      std::string_view discipline, std::string_view date, std::string_view time);

// Ends the row begun last (the last line of resultPage) with the percentage and mark texts and
// writes it into the file at path, or at fallback when path's folder cannot take the file.
// resultPage becomes the text written, other stations' rows included. Returns the file written.
// Throws EFileError ("Cannot create file ...") when neither can be written, or when the lock
// stays taken for the whole wait; resultPage then holds the finished row as before.
std::filesystem::path EndProtocolRow(ProtocolLines& resultPage, std::string_view percentText,
                                     std::string_view markText, const std::filesystem::path& path,
                                     const std::filesystem::path& fallback,
                                     const LockTiming& timing = {});

// The protocol file to view or print: path if a file is there, else fallback, else none.
[[nodiscard]] std::optional<std::filesystem::path>
LocateProtocolFile(const std::filesystem::path& path, const std::filesystem::path& fallback);

// The warning when there is no protocol file to view or print (its caption is "Ошибка").
[[nodiscard]] std::string ProtocolMissingText();

} // namespace qv
