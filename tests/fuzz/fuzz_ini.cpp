// The settings file is a file anybody can edit: reading it must never crash, must keep every byte
// it does not write, and must read back whatever it has just written.

#include "settings/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qv::IniFile ini = qv::IniFile::Parse(bytes);
    Require(ini.Serialize() == bytes);

    Require(ini.ReadString("InterFace", "BackColor", "b1dcbb").size() <= qv::MaxIniValueLength);
    (void)ini.ReadInteger("Interface", "FontSize", 12);
    (void)ini.ReadBool("Admin", "ALT_F4", true);
    (void)ini.ReadInteger("Settings", "MarkCount", 4);

    ini.WriteString("Interface", "FontName", "Arial");
    ini.WriteInteger("Settings", "MarkCount", -7);
    ini.WriteBool("Admin", "Menu", true);
    ini.WriteString("Admin", "Password", "a\nb");
    Require(ini.ReadString("interface", "FONTNAME", "") == "Arial");
    Require(ini.ReadInteger("Settings", "MarkCount", 0) == -7);
    Require(ini.ReadBool("Admin", "Menu", false));
    Require(ini.ReadString("Admin", "Password", "") == "a");

    const qv::IniFile again = qv::IniFile::Parse(ini.Serialize());
    Require(again.ReadString("Interface", "FontName", "") == "Arial");
    Require(again.ReadInteger("Settings", "MarkCount", 0) == -7);
    Require(again.ReadString("Admin", "Password", "") == "a");
    return 0;
}
