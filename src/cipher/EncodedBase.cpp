#include "cipher/EncodedBase.h"
#include "cipher/ProgramIV.h"

#include "common/AsciiText.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "common/SystemFile.h"

#include <algorithm>
#include <array>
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

[[noreturn]] void RefusePassword() {
    throw Exception(Utf8ToCp1251("Неверный пароль или файл базы поврежден."));
}

constexpr std::size_t FileChunkSize = 64 * 1024; // a multiple of the block size

std::uint8_t* Bytes(std::string& bytes) {
    return reinterpret_cast<std::uint8_t*>(bytes.data());
}

// A file open for reading in chunks; closed when the scope ends.
class SourceFile final {
public:
    explicit SourceFile(const std::filesystem::path& path)
        : path_(path), fd_(sys::OpenFile(path, sys::OpenMode::Read)) {
        sys::FileIdentity identity;
        if (fd_ < 0 || !sys::IdentityOf(fd_, identity))
            throw EFileError(Utf8ToCp1251("Не удается открыть файл ") + PathText(path) + ".");
        size_ = static_cast<std::uint64_t>(identity.Size);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile() { static_cast<void>(sys::CloseFile(fd_)); }

    [[nodiscard]] std::uint64_t Size() const { return size_; }

    // Up to size bytes from offset into bytes; fewer only at the end of the file.
    void Read(std::string& bytes, std::uint64_t offset, std::size_t size) const {
        if (!sys::ReadAt(fd_, bytes, static_cast<std::int64_t>(offset), size))
            throw EFileError(Utf8ToCp1251("Ошибка чтения файла ") + PathText(path_) + ".");
    }

private:
    std::filesystem::path path_;
    int fd_;
    std::uint64_t size_ = 0;
};

void Save(const std::filesystem::path& path, const ContentWriter& content) {
    const SaveResult saved = SaveFileContent(path, content);
    if (!saved)
        throw EFileError(SaveFailureText(path, saved));
}

// The pad length of an encoded file, from its last block (and the one before it, which is that
// block's chain value); 0 for a wrong password or a damaged file.
std::size_t PadOfLastBlock(TBlowfish& fcr, const SourceFile& source, std::string_view password) {
    const std::size_t tail = source.Size() >= 2 * BlockSize ? 2 * BlockSize : BlockSize;
    std::string last;
    source.Read(last, source.Size() - tail, tail);
    KeyForBase(fcr, password);
    fcr.DecipherBlocks({Bytes(last), last.size()});
    return ValidPadLength(std::string_view(last).substr(tail - BlockSize));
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
    std::string plain(encoded);
    plain.resize(DecodeBaseInPlace(fcr, plain, password));
    return plain;
}

namespace {

std::size_t DecodeInPlace(TBlowfish& fcr, std::span<char> bytes, std::string_view password,
                          BaseFileHasher* hashBefore) {
    if (bytes.empty())
        return 0;
    if (bytes.size() % BlockSize != 0)
        throw Exception(
            Utf8ToCp1251("Файл зашифрованной базы поврежден: его длина не кратна 8 байтам."));
    KeyWipeGuard wipe(fcr);
    KeyForBase(fcr, password);
    fcr.DecipherBlocks({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, hashBefore);
    const std::size_t pad = ValidPadLength({bytes.data(), bytes.size()});
    if (pad == 0) {
        std::fill(bytes.begin(), bytes.end(), '\0');
        RefusePassword();
    }
    return bytes.size() - pad;
}

} // namespace

std::size_t DecodeBaseInPlace(TBlowfish& fcr, std::span<char> bytes, std::string_view password) {
    return DecodeInPlace(fcr, bytes, password, nullptr);
}

DecodedBase DecodeBaseInPlaceHashed(TBlowfish& fcr, std::span<char> bytes,
                                    std::string_view password) {
    // The cipher hashes whole strides; the last bytes are kept as they are for the hash's end.
    const std::span<const char> rest = bytes.last(bytes.size() % BaseFileHasher::Stride);
    std::array<char, BaseFileHasher::Stride> restAsStored{};
    std::copy(rest.begin(), rest.end(), restAsStored.begin());
    BaseFileHasher hasher;
    const std::size_t plainSize = DecodeInPlace(fcr, bytes, password, &hasher);
    return {plainSize, hasher.Finish({restAsStored.data(), rest.size()})};
}

void EncodeBaseFile(TBlowfish& fcr, const std::filesystem::path& plain,
                    const std::filesystem::path& encoded, std::string_view password) {
    const SourceFile source(plain);
    KeyWipeGuard wipe(fcr);
    if (source.Size() != 0)
        KeyForBase(fcr, password);
    Save(encoded, [&](const ChunkSink& write) {
        if (source.Size() == 0)
            return true; // an empty base is an empty file
        std::string chunk;
        for (std::uint64_t offset = 0;; offset += FileChunkSize) {
            source.Read(chunk, offset, FileChunkSize);
            const bool last = chunk.size() < FileChunkSize;
            if (last) {
                const std::size_t pad = BlockSize - chunk.size() % BlockSize;
                chunk.append(pad, static_cast<char>(pad));
            }
            fcr.EncipherBlocks({Bytes(chunk), chunk.size()});
            if (!write(chunk))
                return false;
            if (last)
                return true;
        }
    });
}

void DecodeBaseFile(TBlowfish& fcr, const std::filesystem::path& encoded,
                    const std::filesystem::path& plain, std::string_view password) {
    const SourceFile source(encoded);
    KeyWipeGuard wipe(fcr);
    std::size_t pad = 0;
    if (source.Size() != 0) {
        if (source.Size() % BlockSize != 0)
            throw Exception(
                Utf8ToCp1251("Файл зашифрованной базы поврежден: его длина не кратна 8 байтам."));
        pad = PadOfLastBlock(fcr, source, password);
        if (pad == 0)
            RefusePassword();
        KeyForBase(fcr, password); // the chain starts again from the vector
    }
    Save(plain, [&](const ChunkSink& write) {
        const std::uint64_t plainSize = source.Size() - pad;
        std::string chunk;
        for (std::uint64_t offset = 0; offset < plainSize; offset += FileChunkSize) {
            source.Read(chunk, offset, FileChunkSize);
            if (chunk.size() % BlockSize != 0)
                RefusePassword(); // the file shrank while it was read
            fcr.DecipherBlocks({Bytes(chunk), chunk.size()});
            const std::uint64_t keep = std::min<std::uint64_t>(chunk.size(), plainSize - offset);
            if (!write(std::string_view(chunk).substr(0, keep))) {
                Erase(chunk);
                return false;
            }
        }
        Erase(chunk);
        return true;
    });
}

// The extension runs from the last "." of the file name, so a file named ".csk" is encoded too.
bool IsEncodedBasePath(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && EqualsIgnoreAsciiCase(name.substr(dot), ".csk");
}

} // namespace qv
