#include "cipher/EncodedBase.h"
#include "cipher/ProgramIV.h"

#include "common/AsciiText.h"
#include "common/Cp1251.h"

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

constexpr std::size_t BlockSize = 8;

// The base format is CBC whatever the instance was last used for.
void KeyForBase(TBlowfish& fcr, std::string_view password) {
    fcr.SetCipherMode(TCipherMode::CBC);
    fcr.SetKeyText(password);
    fcr.SetIVText(ProgramIVText);
}

// Every file the cipher produced ends in p bytes of value p, 1 <= p <= 8. A wrong password gives
// a random last block, which passes this only about once in 256 tries.
[[nodiscard]] std::size_t ValidPadLength(std::string_view deciphered) {
    const auto pad = static_cast<std::uint8_t>(deciphered.back());
    if (pad < 1 || pad > BlockSize)
        return 0;
    const auto tail = deciphered.substr(deciphered.size() - pad);
    const bool allPad = std::all_of(tail.begin(), tail.end(),
                                    [pad](char c) { return static_cast<std::uint8_t>(c) == pad; });
    return allPad ? pad : 0;
}

void Erase(std::string& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

} // namespace

void EncodeBaseStream(TBlowfish& fcr, MemoryStream& plain, MemoryStream& encoded,
                      std::string_view password) {
    if (plain.Size() == 0)
        return;
    KeyForBase(fcr, password);
    fcr.EncipherStream(plain, encoded);
    fcr.WipeKeys();
}

void DecodeBaseStream(TBlowfish& fcr, MemoryStream& encoded, MemoryStream& plain,
                      std::string_view password) {
    if (encoded.Size() == 0)
        return;
    KeyForBase(fcr, password);
    fcr.DecipherStream(encoded, plain);
    fcr.WipeKeys();
}

std::string DecodeBaseChecked(TBlowfish& fcr, std::string_view encoded, std::string_view password) {
    if (encoded.empty())
        return {};
    if (encoded.size() % BlockSize != 0)
        throw Exception(
            Utf8ToCp1251("Файл зашифрованной базы поврежден: его длина не кратна 8 байтам."));
    KeyWipeGuard wipe(fcr);
    KeyForBase(fcr, password);
    std::string plain(encoded);
    fcr.DecipherBlocks({reinterpret_cast<std::uint8_t*>(plain.data()), plain.size()});
    const std::size_t pad = ValidPadLength(plain);
    if (pad == 0) {
        Erase(plain);
        throw Exception(Utf8ToCp1251("Неверный пароль или файл базы поврежден."));
    }
    plain.resize(plain.size() - pad);
    return plain;
}

// The extension runs from the last "." of the file name, so a file named ".csk" is encoded too.
bool IsEncodedBasePath(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && EqualsIgnoreAsciiCase(name.substr(dot), ".csk");
}

} // namespace qv
