/*
 * Implements the Blowfish block cipher on 8-byte blocks in ECB, CBC, CFB and OFB modes, with
 * padded text and stream wrappers and a Base64 codec over its own alphabet. SetKeyText expands the
 * key into TBlowCore's P and S tables, and SetIVText fills the chain register. The cipher methods
 * check both through CheckKeyAndIV, so both must be set first; ECB needs no IV. EncipherBuffer and
 * DecipherBuffer read the chain register into locals, run the mode's loop and write the register
 * back, so successive calls continue one chain until the IV is set again. WipeKeys zeroes the
 * tables and clears both flags.
 */
#include "cipher/Blowfish.h"

#include "common/Cp1251.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {

namespace {

// P then S0 to S3 before any key is mixed in.
constexpr std::array<std::uint32_t, 18 + 4 * 256> PiWords = {
#include "cipher/BlowfishPi.inc"
};

// SetKeyText rejects lengths outside this range; ExpandKey relies on the key being non-empty,
// because it cycles over the key with i % n.
constexpr std::size_t MinKeyLength = 1;
constexpr std::size_t MaxKeyLength = 56;
// Enciphering only ever gives whole blocks; a partial one means the data was damaged.
constexpr const char* NotWholeBlocksMessage =
    "Blowfish: Input not valid - not a whole number of blocks";

// A character's Base64 value is its index in this 64-character string, so '+' is 0 and '-' is 1;
// DecodeBase64 throws on any other character.
constexpr std::string_view Base64Alphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

using Word = std::uint32_t;

// Bytes 01 02 03 04 give 0x01020304; every block half and the chain register are read and written
// in this order.
inline Word LoadBigEndian(const std::uint8_t* bytes) {
    return (Word{bytes[0]} << 24) | (Word{bytes[1]} << 16) | (Word{bytes[2]} << 8) | Word{bytes[3]};
}

inline void StoreBigEndian(std::uint8_t* bytes, Word value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// The round function: each byte of x, high byte first, indexes one S-box, and the additions wrap
// modulo 2^32 as unsigned arithmetic.
inline Word F(const TBlowCore& core, Word x) {
    const auto& S = core.S;
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

// N independent blocks run through the rounds side by side, so that the table loads of one block
// overlap the dependent chain of another. Forward enciphers; otherwise P is used in reverse.
template <bool Forward, std::size_t N>
inline void CipherBlocks(const TBlowCore& core, Word (&left)[N], Word (&right)[N]) {
    const auto& P = core.P;
    // Deciphering runs the same steps with subkey i taken from P[17 - i], so P[17] is applied
    // first and P[0] last.
    const auto subkey = [&P](std::size_t i) { return Forward ? P[i] : P[17 - i]; };
    for (std::size_t n = 0; n < N; ++n)
        left[n] ^= subkey(0);
#pragma GCC unroll 8
    // Each pass does two rounds, one into each half, so the halves never need swapping between
    // rounds; eight passes give sixteen rounds.
    for (std::size_t i = 1; i < 17; i += 2) {
        for (std::size_t n = 0; n < N; ++n)
            right[n] ^= F(core, left[n]) ^ subkey(i);
        for (std::size_t n = 0; n < N; ++n)
            left[n] ^= F(core, right[n]) ^ subkey(i + 1);
    }
    // The last subkey and the swap end the pass; because decipher reads P in reverse through these
    // same steps, it undoes encipher.
    for (std::size_t n = 0; n < N; ++n) {
        right[n] ^= subkey(17);
        std::swap(left[n], right[n]);
    }
}

// This single-block form is used wherever each block needs the result of the one before: CBC
// enciphering, CFB, OFB and key expansion.
inline void EncipherPair(const TBlowCore& core, Word& left, Word& right) {
    Word l[1] = {left};
    Word r[1] = {right};
    CipherBlocks<true, 1>(core, l, r);
    left = l[0];
    right = r[0];
}

// The running chain register in two halves, kept in locals for the length of one buffer.
struct Chain {
    Word left;
    Word right;
};

Chain ReadChain(const std::array<std::uint8_t, 8>& block) {
    return {LoadBigEndian(block.data()), LoadBigEndian(block.data() + 4)};
}

void WriteChain(const Chain& chain, std::array<std::uint8_t, 8>& block) {
    StoreBigEndian(block.data(), chain.left);
    StoreBigEndian(block.data() + 4, chain.right);
}

template <std::size_t N>
inline void LoadBlocks(const std::uint8_t* data, Word (&l)[N], Word (&r)[N]) {
    for (std::size_t n = 0; n < N; ++n) {
        l[n] = LoadBigEndian(data + 8 * n);
        r[n] = LoadBigEndian(data + 8 * n + 4);
    }
}

template <std::size_t N> inline void StoreBlocks(std::uint8_t* data, Word (&l)[N], Word (&r)[N]) {
    for (std::size_t n = 0; n < N; ++n) {
        StoreBigEndian(data + 8 * n, l[n]);
        StoreBigEndian(data + 8 * n + 4, r[n]);
    }
}

// ECB blocks are independent of each other, so any N of them can go through CipherBlocks together.
template <bool Forward, std::size_t N>
inline void EcbGroup(const TBlowCore& core, std::uint8_t* data) {
    Word l[N], r[N];
    LoadBlocks(data, l, r);
    CipherBlocks<Forward, N>(core, l, r);
    StoreBlocks(data, l, r);
}

// Each deciphered block is XORed with the enciphered block before it, so N blocks are independent.
template <std::size_t N>
inline void CbcDecipherGroup(const TBlowCore& core, std::uint8_t* data, Chain& chain) {
    Word l[N], r[N], previousL[N], previousR[N];
    LoadBlocks(data, l, r);
    // previous[0] is the chain carried in from the earlier group; previous[n] for n > 0 is
    // ciphertext block n - 1 of this group, copied before it is overwritten.
    previousL[0] = chain.left;
    previousR[0] = chain.right;
    for (std::size_t n = 1; n < N; ++n) {
        previousL[n] = l[n - 1];
        previousR[n] = r[n - 1];
    }
    // The next chain is this group's last ciphertext block; it must be saved here, before
    // CipherBlocks turns l and r into plaintext.
    chain = {l[N - 1], r[N - 1]};
    CipherBlocks<false, N>(core, l, r);
    for (std::size_t n = 0; n < N; ++n) {
        l[n] ^= previousL[n];
        r[n] ^= previousR[n];
    }
    StoreBlocks(data, l, r);
}

// Four blocks at a time: eight were measured up to 7% faster on an idle core but 6-10% slower on
// a shared one and with the hash's lanes also in registers (the halves no longer fit in them).
constexpr std::size_t GroupBlocks = 4;
// One group is 32 bytes, and CbcDecipher asserts that this equals the hasher's stride.
constexpr std::size_t GroupBytes = 8 * GroupBlocks;

template <bool Forward>
void EcbBuffer(const TBlowCore& core, std::uint8_t* data, std::size_t count) {
    std::size_t pos = 0;
    for (; pos + GroupBytes <= count; pos += GroupBytes)
        EcbGroup<Forward, GroupBlocks>(core, data + pos);
    // Fewer than four blocks remain here, and they go one at a time; count is taken in whole
    // 8-byte steps.
    for (; pos < count; pos += 8)
        EcbGroup<Forward, 1>(core, data + pos);
}

// Enciphering is strictly sequential: each block is XORed with the previous ciphertext before it
// is enciphered, so it cannot be grouped the way deciphering is.
void CbcEncipher(const TBlowCore& core, std::uint8_t* data, std::size_t count, Chain& chain) {
    Word l = chain.left;
    Word r = chain.right;
    for (std::size_t pos = 0; pos < count; pos += 8) {
        l ^= LoadBigEndian(data + pos);
        r ^= LoadBigEndian(data + pos + 4);
        EncipherPair(core, l, r);
        StoreBigEndian(data + pos, l);
        StoreBigEndian(data + pos + 4, r);
    }
    chain = {l, r};
}

// Hashes the whole strides of count bytes as they are, before they are deciphered.
void HashStrides(BaseFileHasher& hasher, const std::uint8_t* data, std::size_t count) {
    for (std::size_t at = 0; at + BaseFileHasher::Stride <= count; at += BaseFileHasher::Stride)
        hasher.AddStride(reinterpret_cast<const char*>(data + at));
}

// With a hasher, each group (one stride) is hashed just before it is deciphered. The lanes stay
// in the hasher: copied into locals they pushed the cipher's halves out of registers, which was
// slower.
void CbcDecipher(const TBlowCore& core, std::uint8_t* data, std::size_t count, Chain& chain,
                 BaseFileHasher* hashBefore) {
    static_assert(GroupBytes == BaseFileHasher::Stride);
    std::size_t pos = 0;
    // Each group is hashed before CbcDecipherGroup overwrites it in place, so the hash covers the
    // ciphertext.
    for (; pos + GroupBytes <= count; pos += GroupBytes) {
        if (hashBefore != nullptr)
            hashBefore->AddStride(reinterpret_cast<const char*>(data + pos));
        CbcDecipherGroup<GroupBlocks>(core, data + pos, chain);
    }
    // The blocks left are less than a stride: the caller hashes them.
    for (; pos < count; pos += 8)
        CbcDecipherGroup<1>(core, data + pos, chain);
}

// CFB and OFB both encipher the chain register to get the key stream; they differ only in what
// becomes the next register: the enciphered block (CFB) or the key stream itself (OFB).
enum class Feedback { CfbEncipher, CfbDecipher, Ofb };

template <Feedback Kind>
void FeedbackBuffer(const TBlowCore& core, std::uint8_t* data, std::size_t count, Chain& chain) {
    Word l = chain.left;
    Word r = chain.right;
    // The register is enciphered and the result XORed in as key stream; in OFB, l and r simply
    // stay as that key stream for the next block.
    for (std::size_t pos = 0; pos < count; pos += 8) {
        EncipherPair(core, l, r);
        const Word inL = LoadBigEndian(data + pos);
        const Word inR = LoadBigEndian(data + pos + 4);
        const Word outL = inL ^ l;
        const Word outR = inR ^ r;
        StoreBigEndian(data + pos, outL);
        StoreBigEndian(data + pos + 4, outR);
        if constexpr (Kind == Feedback::CfbEncipher) {
            l = outL;
            r = outR;
        } else if constexpr (Kind == Feedback::CfbDecipher) {
            // Deciphering feeds back the ciphertext it read, which is the output that enciphering
            // fed back, so both sides keep the same register.
            l = inL;
            r = inR;
        }
    }
    chain = {l, r};
}

// The result is always 1 to 8: 13 bytes give 8 - 5 = 3 pad bytes and 16 give a full block of 8, so
// the last byte always states the pad length.
std::uint8_t PadLength(std::size_t length) {
    return static_cast<std::uint8_t>(8 - length % 8);
}

std::uint8_t* Bytes(std::string& text) {
    return reinterpret_cast<std::uint8_t*>(text.data());
}

int Base64Value(char c) {
    const auto at = Base64Alphabet.find(c);
    if (at == std::string_view::npos)
        throw EConvertError("Blowfish: Error converting from Base64 - invalid character");
    return static_cast<int>(at);
}

} // namespace

// Exposes the initial words, P then the four S-boxes, 18 + 1024 in all, as a read-only view.
std::span<const std::uint32_t> BlowfishInitialWords() {
    return PiWords;
}

void TBlowCore::ExpandKey(std::string_view key) {
    const std::size_t n = key.size();
    const auto keyByte = [&](std::size_t i) { return Word{static_cast<std::uint8_t>(key[i % n])}; };
    std::copy_n(PiWords.begin(), P.size(), P.begin());
    for (std::size_t box = 0; box < S.size(); ++box)
        std::copy_n(PiWords.begin() + P.size() + 256 * box, 256, S[box].begin());
    // Each P word is XORed with four key bytes taken cyclically: with key "abc", P[0] gets a b c
    // a, then j becomes 1 and P[1] gets b c a b.
    for (std::size_t i = 0, j = 0; i < P.size(); ++i, j = (j + 4) % n)
        P[i] ^=
            (keyByte(j) << 24) | (keyByte(j + 1) << 16) | (keyByte(j + 2) << 8) | keyByte(j + 3);

    // Starting from a zero block, each encipherment uses the tables as they stand and replaces the
    // next two words, P first and then each S-box; that makes 9 + 4·128 encipherments, each using
    // words just written.
    Word left = 0;
    Word right = 0;
    const auto fill = [&](std::uint32_t* table, std::size_t size) {
        for (std::size_t i = 0; i < size; i += 2) {
            EncipherPair(*this, left, right);
            table[i] = left;
            table[i + 1] = right;
        }
    };
    fill(P.data(), P.size());
    for (auto& box : S)
        fill(box.data(), box.size());
}

// Zeroes the expanded tables; WipeKeys also clears keySet_, so the cipher refuses work until a key
// is set again.
void TBlowCore::Wipe() {
    P.fill(0);
    for (auto& box : S)
        box.fill(0);
}

// A rejected length throws before ExpandKey runs, so the tables and keySet_ stay as they were.
void TBlowfish::SetKeyText(std::string_view key) {
    if (key.size() < MinKeyLength || key.size() > MaxKeyLength)
        throw EKeyError("Blowfish: Key must be between 1 and 56 bytes");
    core_.ExpandKey(key);
    keySet_ = true;
}

// IV bytes are XORed into the 8-byte register cyclically, so a 10-byte IV folds its bytes 8 and 9
// into bytes 0 and 1.
void TBlowfish::SetIVText(std::string_view iv) {
    chainBlock_.fill(0);
    for (std::size_t i = 0; i < iv.size(); ++i)
        chainBlock_[i % 8] ^= static_cast<std::uint8_t>(iv[i]);
    ivSet_ = true;
}

void TBlowfish::WipeKeys() {
    core_.Wipe();
    keySet_ = false;
    ivSet_ = false;
}

// ECB uses no chain register, so it needs only the key.
void TBlowfish::CheckKeyAndIV() const {
    if (!keySet_)
        throw EKeyError("Blowfish: Key not set");
    if (cipherMode_ != TCipherMode::ECB && !ivSet_)
        throw EKeyError("Blowfish: IV not set");
}

void TBlowfish::EncipherBuffer(std::uint8_t* data, std::size_t count) {
    CheckKeyAndIV();
    // ECB never touches chain, so writing it back at the end leaves the register unchanged in that
    // mode.
    Chain chain = ReadChain(chainBlock_);
    switch (cipherMode_) {
    case TCipherMode::ECB:
        EcbBuffer<true>(core_, data, count);
        break;
    case TCipherMode::CBC:
        CbcEncipher(core_, data, count, chain);
        break;
    case TCipherMode::CFB:
        FeedbackBuffer<Feedback::CfbEncipher>(core_, data, count, chain);
        break;
    case TCipherMode::OFB:
        FeedbackBuffer<Feedback::Ofb>(core_, data, count, chain);
        break;
    }
    WriteChain(chain, chainBlock_);
}

void TBlowfish::DecipherBuffer(std::uint8_t* data, std::size_t count, BaseFileHasher* hashBefore) {
    CheckKeyAndIV();
    Chain chain = ReadChain(chainBlock_);
    // Only CBC, the mode of bases, hashes inside its loop; the other modes hash first.
    if (hashBefore != nullptr && cipherMode_ != TCipherMode::CBC)
        HashStrides(*hashBefore, data, count);
    switch (cipherMode_) {
    case TCipherMode::ECB:
        EcbBuffer<false>(core_, data, count);
        break;
    case TCipherMode::CBC:
        CbcDecipher(core_, data, count, chain, hashBefore);
        break;
    case TCipherMode::CFB:
        FeedbackBuffer<Feedback::CfbDecipher>(core_, data, count, chain);
        break;
    case TCipherMode::OFB:
        FeedbackBuffer<Feedback::Ofb>(core_, data, count, chain);
        break;
    }
    WriteChain(chain, chainBlock_);
}

std::string TBlowfish::EncipherText(std::string_view plain) {
    CheckKeyAndIV();
    if (plain.empty())
        return {};
    // The string is first filled entirely with the pad value and the plaintext is then copied over
    // its front, so exactly the pad bytes keep that value.
    const std::uint8_t pad = PadLength(plain.size());
    std::string bytes(plain.size() + pad, static_cast<char>(pad));
    std::copy(plain.begin(), plain.end(), bytes.begin());
    EncipherBuffer(Bytes(bytes), bytes.size());
    // In smEncode mode the enciphered bytes come back as Base64 text; otherwise the raw bytes are
    // returned.
    return stringMode_ == TStringMode::smEncode ? EncodeBase64(bytes) : bytes;
}

std::string TBlowfish::DecipherText(std::string_view enciphered) {
    CheckKeyAndIV();
    if (enciphered.empty())
        return {};
    // Base64 decoding happens before the length checks, so those checks apply to the decoded
    // bytes.
    std::string bytes =
        stringMode_ == TStringMode::smEncode ? DecodeBase64(enciphered) : std::string(enciphered);
    if (bytes.size() < 8)
        throw EInputError("Blowfish: Input not valid - too short");
    if (bytes.size() % 8 != 0)
        throw EInputError(NotWholeBlocksMessage);
    DecipherBuffer(Bytes(bytes), bytes.size());
    // Only the last byte is looked at: a wrong key is never detected here.
    const auto last = static_cast<std::uint8_t>(bytes.back());
    // A last byte of 3 removes three bytes; a value of 0 or above 8 removes just one.
    bytes.erase(bytes.size() - (last >= 1 && last <= 8 ? last : 1));
    return bytes;
}

// An empty source writes nothing and returns before any key check.
void TBlowfish::EncipherStream(MemoryStream& source, MemoryStream& destination) {
    const std::size_t size = source.Size();
    source.Seek(0);
    destination.Seek(0);
    if (size == 0)
        return;
    std::uint8_t* const buffer = workBuffer_.data();
    std::size_t remaining = size;
    // Whole chunks go through unpadded and only the shorter remainder is padded; a source that is
    // an exact multiple of ChunkSize therefore ends with an extra block of eight 8s.
    for (; remaining >= ChunkSize; remaining -= ChunkSize) {
        source.Read(buffer, ChunkSize);
        EncipherBuffer(buffer, ChunkSize);
        destination.Write(buffer, ChunkSize);
    }
    const std::size_t rest = source.Read(buffer, remaining);
    const std::uint8_t pad = PadLength(rest);
    std::memset(buffer + rest, pad, pad);
    EncipherBuffer(buffer, rest + pad);
    destination.Write(buffer, rest + pad);
}

void TBlowfish::DecipherStream(MemoryStream& source, MemoryStream& destination) {
    const std::size_t size = source.Size();
    source.Seek(0);
    destination.Seek(0);
    if (size == 0)
        return;
    CheckKeyAndIV();
    if (size % 8 != 0)
        throw EInputError(NotWholeBlocksMessage);
    std::uint8_t* const buffer = workBuffer_.data();
    // The last chunk is never empty: with size 2·ChunkSize + 16 the loop deciphers two whole
    // chunks and finalChunk is 16, while with size 2·ChunkSize the loop deciphers one and
    // finalChunk is a whole chunk.
    const std::size_t finalChunk = size % ChunkSize == 0 ? ChunkSize : size % ChunkSize;
    for (std::size_t remaining = size; remaining > finalChunk; remaining -= ChunkSize) {
        source.Read(buffer, ChunkSize);
        DecipherBuffer(buffer, ChunkSize);
        destination.Write(buffer, ChunkSize);
    }
    source.Read(buffer, finalChunk);
    DecipherBuffer(buffer, finalChunk);
    // The last byte says how many pad bytes to drop; it is not checked against 1 to 8 here, so a
    // wrong key shortens the final chunk by a meaningless amount (0 keeps it whole).
    const std::size_t padOrJunk = buffer[finalChunk - 1];
    // A final byte value of at least finalChunk writes nothing of the last chunk.
    if (finalChunk > padOrJunk)
        destination.Write(buffer, finalChunk - padOrJunk);
}

// There is no padding here, unlike in EncipherText: the span must already be whole blocks, and it
// is enciphered in place.
void TBlowfish::EncipherBlocks(std::span<std::uint8_t> data) {
    CheckKeyAndIV();
    if (data.size() % 8 != 0)
        throw EInputError(NotWholeBlocksMessage);
    EncipherBuffer(data.data(), data.size());
}

// hashBefore receives the ciphertext of the whole strides; any tail shorter than one stride stays
// with the caller.
void TBlowfish::DecipherBlocks(std::span<std::uint8_t> data, BaseFileHasher* hashBefore) {
    CheckKeyAndIV();
    if (data.size() % 8 != 0)
        throw EInputError(NotWholeBlocksMessage);
    DecipherBuffer(data.data(), data.size(), hashBefore);
}

std::string EncodeBase64(std::string_view bytes) {
    std::string text;
    // The text has four characters per three bytes, rounded up: 5 bytes reserve (20 + 2) / 3 = 7.
    text.reserve((bytes.size() * 4 + 2) / 3);
    const auto put = [&text](unsigned value) { text += Base64Alphabet[value & 0x3F]; };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = (unsigned{static_cast<std::uint8_t>(bytes[i])} << 16) |
                               (unsigned{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                               unsigned{static_cast<std::uint8_t>(bytes[i + 2])};
        put(group >> 18);
        put(group >> 12);
        put(group >> 6);
        put(group);
    }
    // A trailing 1 or 2 bytes give 2 or 3 characters, with the spare low bits zero and no padding
    // character, so 5 bytes yield 4 + 3 = 7 characters.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned b0 = static_cast<std::uint8_t>(bytes[i]);
        put(b0 >> 2);
        put(b0 << 4);
    } else if (rest == 2) {
        const unsigned b0 = static_cast<std::uint8_t>(bytes[i]);
        const unsigned b1 = static_cast<std::uint8_t>(bytes[i + 1]);
        put(b0 >> 2);
        put((b0 << 4) | (b1 >> 4));
        put(b1 << 2);
    }
    return text;
}

std::string DecodeBase64(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4 + 1);
    unsigned accumulator = 0;
    const auto emit = [&bytes](unsigned value) { bytes += static_cast<char>(value & 0xFF); };
    // Each group of four characters gives three bytes, emitted at positions 1, 2 and 3; 7
    // characters give 3 + 2 = 5 bytes, and a lone final character gives none.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto value = static_cast<unsigned>(Base64Value(text[i]));
        switch (i % 4) {
        case 0:
            accumulator = value << 2;
            break;
        case 1:
            emit(accumulator | (value >> 4));
            accumulator = value << 4;
            break;
        case 2:
            emit(accumulator | (value >> 2));
            accumulator = value << 6;
            break;
        default:
            emit(accumulator | value);
            accumulator = 0;
            break;
        }
    }
    return bytes;
}

// The message states the same 1-to-56 length rule that SetKeyText enforces, and it is converted
// from UTF-8 to Windows-1251 bytes.
std::string EKeyError::UserText() const {
    return Utf8ToCp1251("Пароль должен быть длиной от 1 до 56 знаков. "
                        "Повторите действие с другим паролем.");
}

} // namespace qv
