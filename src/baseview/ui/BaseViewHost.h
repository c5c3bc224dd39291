#pragma once
// What the base viewer needs of the window that opens it: the loaded base, its password and the
// command that opens another base. The main window gives it; the viewer knows nothing more of it.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

class TBaseViewHost {
public:
    // The file of the loaded base, empty when none is loaded.
    [[nodiscard]] virtual const std::filesystem::path& BasePath() const = 0;
    [[nodiscard]] virtual int BaseQuestionCount() const = 0;
    // The discipline line of the loaded base (the teacher's HTML, windows-1251).
    [[nodiscard]] virtual const std::string& BaseDiscipline() const = 0;
    // The password last entered for an encoded base; the viewer re-saves with it.
    [[nodiscard]] virtual const std::string& BasePassword() const = 0;
    virtual void SetBasePassword(std::string_view password) = 0;
    // Asks for another base and loads it, as the main window's "Открыть базу" does.
    virtual void OpenAnotherBase() = 0;
    // On an exam station the base's plain bytes as the station service read them: the viewer
    // then reads no file, opens no other base and saves nothing. Null elsewhere.
    [[nodiscard]] virtual const std::string* StationBaseText() const { return nullptr; }

protected:
    ~TBaseViewHost() = default;
};

} // namespace qv
