// Stream enciphering and deciphering of an encoded base in CBC, side by side with OpenSSL's
// Blowfish as a reference for what the block cipher should reach on this machine.

// OpenSSL 3 marks its Blowfish deprecated; it is only a yardstick here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include "cipher/Blowfish.h"
#include "common/MemoryStream.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// 4 << 20 is 4,194,304 bytes, a whole number of 8-byte blocks, and the figure every benchmark
// reports as its bytes processed.
constexpr std::size_t DataSize = std::size_t{4} << 20;
constexpr std::string_view Key = "a base password";
constexpr std::string_view IVText = "Mint Pillow";

std::string Data() {
    std::string bytes(DataSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// Mode and key only; every benchmark sets the IV itself before each pass.
qv::TBlowfish KeyedCipher() {
    qv::TBlowfish cipher;
    cipher.SetCipherMode(qv::TCipherMode::CBC);
    cipher.SetKeyText(Key);
    return cipher;
}

std::string Enciphered() {
    qv::TBlowfish cipher = KeyedCipher();
    cipher.SetIVText(IVText);
    qv::MemoryStream plain{Data()};
    qv::MemoryStream enciphered;
    cipher.EncipherStream(plain, enciphered);
    return enciphered.TakeBytes();
}

void BM_EncipherStream(benchmark::State& state) {
    qv::TBlowfish cipher = KeyedCipher();
    qv::MemoryStream source{Data()};
    qv::MemoryStream destination;
    for (auto _ : state) {
        // The IV is set again in each iteration, so each pass starts from the same vector and does
        // the same work as the first.
        cipher.SetIVText(IVText);
        cipher.EncipherStream(source, destination);
        benchmark::DoNotOptimize(destination.Bytes().data());
    }
    // Counted as DataSize per iteration whatever the stream's actual length, so all four figures
    // share one scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

void BM_DecipherStream(benchmark::State& state) {
    qv::TBlowfish cipher = KeyedCipher();
    qv::MemoryStream source{Enciphered()};
    qv::MemoryStream destination;
    for (auto _ : state) {
        cipher.SetIVText(IVText);
        cipher.DecipherStream(source, destination);
        benchmark::DoNotOptimize(destination.Bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

// The same vector as SetIVText folds from the text.
std::array<unsigned char, 8> FoldedIV() {
    std::array<unsigned char, 8> iv{};
    // Each text byte is XORed into slot i % 8; the 11-character text wraps, so its last three
    // bytes fold into slots 0 to 2.
    for (std::size_t i = 0; i < IVText.size(); ++i)
        iv[i % 8] ^= static_cast<unsigned char>(IVText[i]);
    return iv;
}

// BF_cbc_encrypt overwrites the vector it is given, so a fresh copy is folded on every iteration.
void OpenSslCbc(benchmark::State& state, const std::string& input, int direction) {
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(Key.size()),
               reinterpret_cast<const unsigned char*>(Key.data()));
    // Allocated once, outside the loop, so only the cipher is timed.
    std::string output(input.size(), '\0');
    for (auto _ : state) {
        auto iv = FoldedIV();
        BF_cbc_encrypt(reinterpret_cast<const unsigned char*>(input.data()),
                       reinterpret_cast<unsigned char*>(output.data()),
                       static_cast<long>(input.size()), &key, iv.data(), direction);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

void BM_OpenSslCbcEncrypt(benchmark::State& state) {
    std::string input = Data();
    // One more block of eight 0x08 bytes: the reference enciphers 4,194,312 bytes.
    input.append(8, '\x08');
    OpenSslCbc(state, input, BF_ENCRYPT);
}

void BM_OpenSslCbcDecrypt(benchmark::State& state) {
    // Deciphers the stream TBlowfish enciphered, so both decipher benchmarks read the same bytes.
    OpenSslCbc(state, Enciphered(), BF_DECRYPT);
}

} // namespace

BENCHMARK(BM_EncipherStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslCbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecipherStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslCbcDecrypt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
