#pragma once
// Encoded question bases: the plain base file enciphered whole with the base password, CBC, a
// fixed initialisation vector and pad bytes, no header.

#include "cipher/Blowfish.h"
#include "common/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qv {

void EncodeBaseStream(TBlowfish& fcr, MemoryStream& plain, MemoryStream& encoded,
                      std::string_view password);
void DecodeBaseStream(TBlowfish& fcr, MemoryStream& encoded, MemoryStream& plain,
                      std::string_view password);

// Deciphers a whole encoded base in memory and refuses a wrong password or a damaged file
// (qv::Exception with a message for the user). An empty input is an empty base.
[[nodiscard]] std::string DecodeBaseChecked(TBlowfish& fcr, std::string_view encoded,
                                            std::string_view password);
// The same in place: the bytes become the plain base, whose size it returns (a refused password
// leaves them zeroed).
[[nodiscard]] std::size_t DecodeBaseInPlace(TBlowfish& fcr, std::span<char> bytes,
                                            std::string_view password);

struct DecodedBase {
    std::size_t PlainSize = 0;
    std::uint64_t FileHash = 0; // BaseFileHash of the enciphered bytes, as the file lay on disk
};
// DecodeBaseInPlace that also hashes the enciphered bytes in the same pass as deciphering them.
[[nodiscard]] DecodedBase DecodeBaseInPlaceHashed(TBlowfish& fcr, std::span<char> bytes,
                                                  std::string_view password);

// The file `plain` enciphered into the file `encoded` (the same bytes as EncodeBaseStream), read
// and written in fixed chunks, so memory does not grow with the file. Throws qv::Exception with a
// message for the user when a file cannot be read or written.
void EncodeBaseFile(TBlowfish& fcr, const std::filesystem::path& plain,
                    const std::filesystem::path& encoded, std::string_view password);

// The reverse, refusing a wrong password or a damaged file as DecodeBaseChecked does. The pad is
// checked from the file's last blocks first, so a refused file writes nothing.
void DecodeBaseFile(TBlowfish& fcr, const std::filesystem::path& encoded,
                    const std::filesystem::path& plain, std::string_view password);

// True when the file name's extension is ".csk" in any letter case.
[[nodiscard]] bool IsEncodedBasePath(const std::filesystem::path& path);

} // namespace qv
