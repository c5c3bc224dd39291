#pragma once
// The program's only cipher: Blowfish with a key taken from a text, an initialisation vector folded
// from a text, four chaining modes with 64-bit feedback, pad bytes, a text form of its own and
// whole-stream operations. Stored bases and settings depend on every byte of this, so none of it
// may change.

#include "common/BaseFileHasher.h"
#include "common/Errors.h"
#include "common/MemoryStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv {

enum class TCipherMode : std::uint8_t { ECB, CBC, CFB, OFB };
enum class TStringMode : std::uint8_t { smEncode, smNormal };

// A key of the wrong length, or an operation without its key or vector. The message is the
// cipher's own (English); the user is asked for another password.
class EKeyError : public Exception {
public:
    using Exception::Exception;
    [[nodiscard]] std::string UserText() const override;
};

// Enciphered input that cannot be deciphered (too short, or not whole blocks).
class EInputError : public Exception {
public:
    using Exception::Exception;
};

// The bare block cipher: the key tables. Blocks are two big-endian 32-bit halves.
struct TBlowCore final {
    std::array<std::uint32_t, 18> P{};
    std::array<std::array<std::uint32_t, 256>, 4> S{};

    void ExpandKey(std::string_view key);
    void Wipe();
};

class TBlowfish final {
public:
    static constexpr std::size_t ChunkSize = 4096;

    void SetKeyText(std::string_view key);
    void SetIVText(std::string_view iv);

    [[nodiscard]] std::string EncipherText(std::string_view plain);
    [[nodiscard]] std::string DecipherText(std::string_view enciphered);

    void EncipherStream(MemoryStream& source, MemoryStream& destination);
    void DecipherStream(MemoryStream& source, MemoryStream& destination);

    // Enciphers whole blocks in place under the current mode, running the chain on: a stream cut
    // into pieces of whole blocks gives the same bytes as one call. Throws EInputError unless the
    // size is a multiple of 8.
    void EncipherBlocks(std::span<std::uint8_t> data);

    // Deciphers whole blocks in place under the current mode, running the chain on, and removes
    // nothing: for callers that check the pad bytes themselves. Throws EInputError unless the size
    // is a multiple of 8. A hasher is given each whole stride of the enciphered bytes just before
    // it is deciphered, in the cipher's own loop, so that its multiplications overlap the
    // cipher's lookups; the bytes after the last whole stride are the caller's to hash.
    void DecipherBlocks(std::span<std::uint8_t> data, BaseFileHasher* hashBefore = nullptr);

    void WipeKeys();

    [[nodiscard]] TCipherMode CipherMode() const { return cipherMode_; }
    void SetCipherMode(TCipherMode mode) { cipherMode_ = mode; }
    [[nodiscard]] TStringMode StringMode() const { return stringMode_; }
    void SetStringMode(TStringMode mode) { stringMode_ = mode; }

private:
    void CheckKeyAndIV() const;
    // Run the first count bytes of data (a multiple of 8) through the current mode, in place.
    void EncipherBuffer(std::uint8_t* data, std::size_t count);
    void DecipherBuffer(std::uint8_t* data, std::size_t count,
                        BaseFileHasher* hashBefore = nullptr);

    TBlowCore core_;
    bool keySet_ = false;
    bool ivSet_ = false;
    std::array<std::uint8_t, 8> chainBlock_{};
    // A 4096-byte chunk plus up to 8 pad bytes.
    std::array<std::uint8_t, ChunkSize + 9> workBuffer_{};
    TCipherMode cipherMode_ = TCipherMode::ECB;
    TStringMode stringMode_ = TStringMode::smEncode;
};

// Wipes an instance's keys when the scope ends, also when the operation in it throws.
class KeyWipeGuard final {
public:
    explicit KeyWipeGuard(TBlowfish& cipher) : cipher_(cipher) {}
    KeyWipeGuard(const KeyWipeGuard&) = delete;
    KeyWipeGuard& operator=(const KeyWipeGuard&) = delete;
    ~KeyWipeGuard() { cipher_.WipeKeys(); }

private:
    TBlowfish& cipher_;
};

// The initial tables, P then S0 to S3: the fractional hexadecimal digits of pi.
[[nodiscard]] std::span<const std::uint32_t> BlowfishInitialWords();

// The 64-character text form of enciphered bytes (exposed for tests and tools).
[[nodiscard]] std::string EncodeBase64(std::string_view bytes);
// Throws EConvertError on a character outside the alphabet.
[[nodiscard]] std::string DecodeBase64(std::string_view text);

} // namespace qv
