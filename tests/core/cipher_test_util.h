#pragma once
// Small helpers shared by the cipher, encoded base and settings seal tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::testing_util {

inline std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

inline std::string ToHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += Digits[b >> 4];
        hex += Digits[b & 0xF];
    }
    return hex;
}

// Bytes of every value, in an order that differs from block to block.
inline std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

template <typename Error, typename Operation>
void ExpectError(Operation operation, std::string_view message) {
    try {
        operation();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), message);
    }
}

} // namespace qv::testing_util
