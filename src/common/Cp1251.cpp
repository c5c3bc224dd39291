/*
 * Converts between windows-1251 bytes and Unicode code points, and between those and UTF-8.
 * Decoding a byte reads UpperHalf directly, and encoding looks the code point up in a reverse map
 * built from that same table, so the two directions agree. ReadUtf8CodePoint is the one UTF-8
 * reader: the converters to windows-1251 and IsValidUtf8 all step through text with it, and
 * IsValidUtf8 adds the checks it leaves out.
 */
#include "common/Cp1251.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace qv {
namespace {

// Code points of the bytes 0x80 to 0xFF. 0x98 has no character in the code page; it maps to the
// C1 control of the same number so that bytes survive a round trip.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Built once, on the first call, from UpperHalf; emplace keeps the first byte should a code point
// appear twice.
const std::unordered_map<char32_t, char>& ReverseTable() {
    static const auto table = [] {
        std::unordered_map<char32_t, char> map;
        for (int i = 0; i < 128; ++i)
            map.emplace(UpperHalf[i], static_cast<char>(0x80 + i));
        return map;
    }();
    return table;
}

} // namespace

// The caller must keep pos below s.size(). The lead byte's high bits give the count of
// continuation bytes, and each adds six bits: for D0 96, D0 matches 110xxxxx, so cp starts at 0x10
// with one byte to come, then (0x10 << 6) | 0x16 = 0x416, and pos moves on by two. A lead that is
// itself a continuation byte, or is above F7, yields U+FFFD after one byte.
char32_t ReadUtf8CodePoint(std::string_view s, size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        // A missing or wrong continuation byte stops here with pos still on it, so the next call
        // reads that byte as a lead instead of swallowing it.
        if (pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
    }
    return cp;
}

char32_t Cp1251ToUnicode(unsigned char byte) {
    // Bytes below 0x80 are ASCII and stand for themselves.
    return byte < 0x80 ? char32_t{byte} : char32_t{UpperHalf[byte - 0x80]};
}

char UnicodeToCp1251(char32_t codePoint) {
    if (codePoint < 0x80)
        return static_cast<char>(codePoint);
    const auto& table = ReverseTable();
    const auto it = table.find(codePoint);
    // A '?' result is ambiguous, being also the byte of a real question mark;
    // Utf8ToCp1251WithReferences tells the two apart.
    return it == table.end() ? '?' : it->second;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // One to four bytes by range: 0x416 is below 0x800, giving 0xC0 | 0x10 = D0 and 0x80 | 0x16 =
    // 96.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    // Two bytes a character covers Cyrillic; the upper-half characters at U+0800 and above take
    // three, and the string then grows by itself.
    out.reserve(cp1251.size() * 2);
    for (const char c : cp1251)
        AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    // A malformed sequence decodes to U+FFFD, which has no byte in the table, so it becomes '?'
    // too.
    while (pos < utf8.size())
        out += UnicodeToCp1251(ReadUtf8CodePoint(utf8, pos));
    return out;
}

std::string Utf8ToCp1251WithReferences(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = ReadUtf8CodePoint(utf8, pos);
        const char byte = UnicodeToCp1251(cp);
        // Only a '?' that did not come from a real question mark means a missing character; a
        // malformed sequence thus becomes "&#65533;".
        if (byte == '?' && cp != U'?')
            out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
        else
            out += byte;
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        const size_t start = pos;
        const char32_t cp = ReadUtf8CodePoint(bytes, pos);
        const size_t length = pos - start;
        // NextCodePoint accepts any well-shaped sequence; the shortest form is the only valid one.
        const size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // A real U+FFFD is EF BF BD, with lead 0xEF; a malformed sequence led by 0xEF also yields
        // U+FFFD but in fewer than three bytes, so the length check rejects it.
        const bool replaced = cp == 0xFFFD && lead != 0xEF;
        // Four-byte sequences can reach past U+10FFFF: F4 90 80 80 gives 0x110000.
        if (replaced || length != shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

} // namespace qv
