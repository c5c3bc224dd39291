// Enciphered texts come from the settings file and encoded bases from files a user hands us:
// deciphering any bytes must end in a result or one of the cipher's own errors, never a crash.

#include "cipher/Blowfish.h"
#include "cipher/EncodedBase.h"
#include "common/Errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The key schedule is slow under the sanitizers: key once and start each run from a copy.
    static const qv::TBlowfish keyed = [] {
        qv::TBlowfish cipher;
        cipher.SetCipherMode(qv::TCipherMode::CFB);
        cipher.SetStringMode(qv::TStringMode::smEncode);
        cipher.SetKeyText("&*!~pqlmZU#trbn");
        cipher.SetIVText("Mint Pillow");
        return cipher;
    }();
    qv::TBlowfish cipher = keyed;
    try {
        const std::string plain = cipher.DecipherText(input);
        // Whatever comes out is shorter than the decoded bytes.
        if (size > 0 && plain.size() >= size)
            __builtin_trap();
    } catch (const qv::Exception&) {
    }
    try {
        (void)qv::DecodeBaseChecked(cipher, input, "password");
    } catch (const qv::Exception&) {
    }
    return 0;
}
