#include "settings/SettingsSeal.h"

#include "cipher/ProgramIV.h"

namespace qv {

namespace {

constexpr std::string_view SettingsKeyText = "&*!~pqlmZU#trbn";

// Key and vector are set afresh for each text so that the result is always the same; the keys
// are wiped afterwards even when the text cannot be deciphered.
template <typename Operation>
std::string RunKeyed(TBlowfish& cipher, std::string_view text, Operation operation) {
    if (text.empty())
        return {};
    // The stored form depends on these; the main window's instance already has them.
    cipher.SetCipherMode(TCipherMode::CFB);
    cipher.SetStringMode(TStringMode::smEncode);
    cipher.SetKeyText(SettingsKeyText);
    cipher.SetIVText(ProgramIVText);
    const KeyWipeGuard wipe(cipher);
    return operation(text);
}

std::string_view LockWord(bool lockOptions) {
    return lockOptions ? "true " : "false";
}

} // namespace

std::string EncipherSettingsText(TBlowfish& cipher, std::string_view text) {
    return RunKeyed(cipher, text, [&](std::string_view t) { return cipher.EncipherText(t); });
}

std::string DecipherSettingsText(TBlowfish& cipher, std::string_view text) {
    return RunKeyed(cipher, text, [&](std::string_view t) { return cipher.DecipherText(t); });
}

std::string MakeLockSeal(TBlowfish& cipher, bool lockOptions, std::string_view encipheredPassword) {
    std::string sealed(LockWord(lockOptions));
    sealed += encipheredPassword;
    return EncipherSettingsText(cipher, sealed);
}

bool LockOptionsFromSeal(TBlowfish& cipher, std::string_view encipheredPassword,
                         std::string_view password2) {
    return password2 == MakeLockSeal(cipher, true, encipheredPassword);
}

bool PasswordOpensSettings(TBlowfish& cipher, bool lockOptions, std::string_view encipheredPassword,
                           std::string_view typed) {
    return !lockOptions || EncipherSettingsText(cipher, typed) == encipheredPassword;
}

} // namespace qv
