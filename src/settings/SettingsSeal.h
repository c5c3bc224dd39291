#pragma once
// The enciphered administrator password and the lock seal of the settings file. Key and vector are
// fixed and set before every operation, so the same text always gives the same enciphered text:
// the lock is checked by comparing enciphered texts.

#include "cipher/Blowfish.h"

#include <string>
#include <string_view>

namespace qv {

// The main window's Cipher instance (CFB, smEncode) is passed in. An empty text gives an empty
// text.
[[nodiscard]] std::string EncipherSettingsText(TBlowfish& cipher, std::string_view text);
[[nodiscard]] std::string DecipherSettingsText(TBlowfish& cipher, std::string_view text);

// The value of Password2: the lock word followed by the enciphered password, enciphered.
[[nodiscard]] std::string MakeLockSeal(TBlowfish& cipher, bool lockOptions,
                                       std::string_view encipheredPassword);
// True only when password2 is the seal of a locked state for this enciphered password.
[[nodiscard]] bool LockOptionsFromSeal(TBlowfish& cipher, std::string_view encipheredPassword,
                                       std::string_view password2);

// The one check of a typed administrator password: it opens the settings (and the journal's
// teacher-only steps) when the lock is off or when it enciphers to the stored password.
[[nodiscard]] bool PasswordOpensSettings(TBlowfish& cipher, bool lockOptions,
                                         std::string_view encipheredPassword,
                                         std::string_view typed);

} // namespace qv
