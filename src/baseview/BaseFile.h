#pragma once
// Saving question bases: file names, the key check and the enciphering of a whole base.

#include "cipher/Blowfish.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The name with its extension changed: the part of the last component from its last "." on is
// replaced, or the extension is appended to a name that has none.
[[nodiscard]] std::filesystem::path WithExtension(const std::filesystem::path& name,
                                                  std::string_view extension);

// Throws the cipher's EKeyError for a password that cannot be a key (empty, over 56 bytes), so a
// save can refuse it before anything changes.
void CheckBaseKey(std::string_view password);

// The encoded base file of the plain bytes (empty for an empty base).
[[nodiscard]] std::string EncodeBase(TBlowfish& fcr, std::string plain, std::string_view password);

// Replaces the file whole (new file and rename). Throws EFileError with the reason for the user.
void WriteBaseFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace qv
