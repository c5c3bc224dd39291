/*
 * Saves one attempt's row into the shared protocol without blocking the caller, and builds the
 * windows-1251 texts the station shows about rows that could not be written. RowSave makes its
 * target path absolute and fixes a monotonic deadline when it is built. Each Try makes one
 * AppendRow call: Written ends it, and Busy keeps it Waiting until the deadline passes. Any other
 * outcome, or an expired Busy, goes through KeepPending, which records the reason and hands the
 * row to the station's PendingRows. The text functions read only the RowSave's file, reason and
 * KeptOnDisk flag and the pending store's file and error.
 */
#include "session/ProtocolSave.h"

#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"
#include "session/Pages.h"
#include "settings/FilePlaces.h"

#include <cerrno>
#include <system_error>

namespace qv {
namespace {

// Turns an append outcome into the reason shown to the examinee. Unknown adds the system error's
// reason in parentheses. Failed, and Written, which never reaches here from Try, fall through to
// the system error's reason alone.
std::string ReasonOf(const AppendResult& result) {
    switch (result.Status) {
    case AppendStatus::Busy:
        return Utf8ToCp1251("файл протокола занят другой станцией");
    case AppendStatus::Missing:
        return Utf8ToCp1251("файл протокола не найден: сетевая папка не подключена или файл "
                            "перенесен");
    case AppendStatus::Unknown:
        return Utf8ToCp1251("не удалось убедиться, что запись дошла до диска (") +
               sys::ErrorReason(result.Error) + ")";
    case AppendStatus::Unconfirmed:
        return Utf8ToCp1251("в папке нет ни файла протокола, ни отметки ") + ProtocolFolderMarker +
               Utf8ToCp1251(", которую ставит администратор в настройках: сетевая папка не "
                            "подключена или указана неверно");
    case AppendStatus::Failed:
    case AppendStatus::Written:
        break;
    }
    return sys::ErrorReason(result.Error);
}

// Falls back to the path as given when it cannot be made absolute, so building a RowSave does not
// fail on this step.
std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

} // namespace

// The deadline is an absolute monotonic time: with Now at 5000 ms and the default bound of 10000
// ms, untilMs_ is 15000, and a Busy outcome keeps the save Waiting until then.
RowSave::RowSave(SaveTarget target, std::string row, PendingRows& pending, const TimeSource& clock,
                 std::chrono::milliseconds bound)
    : target_(std::move(target)), row_(std::move(row)), pending_(pending), clock_(clock),
      untilMs_(clock.Now().MonotonicMs + bound.count()) {
    // An absolute path keeps File() and the pending record naming the same file even if the
    // current directory changes later.
    target_.Path = Absolute(target_.Path);
}

SaveState RowSave::Try() {
    // Once Written or Pending, further timer calls return the settled state without writing again.
    if (state_ != SaveState::Waiting)
        return state_;
    const AppendResult result =
        AppendRow({target_.Path, row_, target_.MayCreate, target_.NewFileStart, std::nullopt,
                   nullptr, target_.CopyStartFrom});
    switch (result.Status) {
    case AppendStatus::Written:
        state_ = SaveState::Written;
        return state_;
    case AppendStatus::Busy:
        // With untilMs_ at 15000, a Busy outcome at 14999 stays Waiting with no reason set; at
        // 15000 or later it falls through and goes pending.
        if (clock_.Now().MonotonicMs < untilMs_)
            return state_;
        break;
    case AppendStatus::Unconfirmed:
    case AppendStatus::Missing:
    case AppendStatus::Failed:
    case AppendStatus::Unknown:
        break;
    }
    // The reason must be set before KeepPending, because KeepPending copies reason_ into the
    // pending record.
    reason_ = ReasonOf(result);
    // Only an Unknown outcome passes result.Place on to the pending record; every other outcome
    // passes none.
    KeepPending(result.Status == AppendStatus::Unknown ? std::optional(result.Place)
                                                       : std::nullopt);
    return state_;
}

// Does nothing unless the save is still Waiting. The reason is the busy-lock text, and the error
// value 0 is not used for Busy.
void RowSave::GiveUp() {
    if (state_ != SaveState::Waiting)
        return;
    reason_ = ReasonOf({AppendStatus::Busy, 0, {}});
    KeepPending(std::nullopt);
}

// The state becomes Pending whatever Add returns; keptOnDisk_ records whether the pending store
// accepted the row.
void RowSave::KeepPending(std::optional<RowPlace> unknown) {
    state_ = SaveState::Pending;
    keptOnDisk_ = pending_.Add({target_.Path, target_.MayCreate, row_, unknown, reason_});
}

// When the row is not kept on disk, the text also names the pending file and its error, so the
// teacher sees both failures.
std::string RowPendingText(const RowSave& save, const PendingRows& pending) {
    std::string text = Utf8ToCp1251("Результат не записан в протокол ") + PathText(save.File()) +
                       ": " + save.Reason() + ".\r\n\r\n";
    if (save.KeptOnDisk())
        return text + Utf8ToCp1251("Он сохранен на этой станции и будет записан в протокол, "
                                   "как только это станет возможно. Пригласите преподавателя.");
    return text + Utf8ToCp1251("Сохранить его на этой станции тоже не удалось (") +
           PathText(pending.File()) + ": " + sys::ErrorReason(pending.Error()) +
           Utf8ToCp1251("). Не закрывайте программу и пригласите преподавателя.");
}

// Only the file name, reason and kept-row sentence go through EscapeHtml; the closing sentence and
// the tags are added as they are.
std::string RowWaitsPageNote(const RowSave& save, const PendingRows& pending) {
    const std::string kept =
        save.KeptOnDisk()
            ? Utf8ToCp1251("Он сохранен на этой станции (") + PathText(pending.File()) +
                  Utf8ToCp1251(") и будет записан, как только это станет возможно.")
            : Utf8ToCp1251("Сохранить его на этой станции не удалось: не закрывайте программу.");
    return R"(<p align="center"><font color="#880000">)" +
           EscapeHtml(Utf8ToCp1251("Результат ждет записи в протокол ") + PathText(save.File()) +
                      ": " + save.Reason() + ". " + kept) +
           Utf8ToCp1251(" Пригласите преподавателя.") + "</font></p>";
}

// The count is printed in decimal, followed by the pending store's file.
std::string RowsWaitingStatus(std::size_t count, const PendingRows& pending) {
    return Utf8ToCp1251("Ждут записи в протокол: ") + std::to_string(count) +
           Utf8ToCp1251(" (хранятся в ") + PathText(pending.File()) + ")";
}

std::string RowsOnlyInMemoryText(const PendingRows& pending) {
    return Utf8ToCp1251("Выход невозможен: результат тестирования не записан ни в протокол, ни "
                        "на этой станции (") +
           PathText(pending.File()) + ": " + sys::ErrorReason(pending.Error()) +
           Utf8ToCp1251(") и хранится только в памяти программы; при выходе он пропадет.\r\n\r\n"
                        "Освободите место на диске или подключите папку протокола, затем "
                        "выйдите снова: программа сначала сохранит результат. Пригласите "
                        "преподавателя.");
}

std::string RowsWaitingText(std::size_t count) {
    return Utf8ToCp1251("На этой станции ждут записи в протокол результатов: ") +
           std::to_string(count) +
           Utf8ToCp1251(". Они будут записаны, как только протокол станет доступен. "
                        "Пригласите преподавателя.");
}

// The reason is expected to be in windows-1251 already, since it is joined unconverted with the
// converted text.
std::string ProtocolUnreadableText(const std::string& reason) {
    return reason + Utf8ToCp1251(" Работа продолжается; если результат не удастся записать в "
                                 "протокол, программа сообщит об этом.");
}

std::string PracticeProtocolText(const std::filesystem::path& examFolder,
                                 const std::filesystem::path& practiceFile) {
    return Utf8ToCp1251("В папку ") + PathText(examFolder) +
           Utf8ToCp1251(" записывает только служба экзаменационной станции. Эта копия программы "
                        "проводит тренировку, и её результаты записываются в протокол ") +
           PathText(practiceFile) + ".";
}

} // namespace qv
