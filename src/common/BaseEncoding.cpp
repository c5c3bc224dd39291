#include "common/BaseEncoding.h"

#include "common/Cp1251.h"
#include "common/CpuFeatures.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv {
namespace {

constexpr char32_t Replacement = 0xFFFD;
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEMark = "\xFF\xFE";
constexpr std::string_view Utf16BEMark = "\xFE\xFF";

unsigned Byte(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

// One strictly valid UTF-8 sequence at pos (no overlong form, no surrogate, nothing past
// U+10FFFF); pos moves past it. nullopt and pos unchanged when the bytes there are no character.
std::optional<char32_t> NextUtf8(std::string_view bytes, size_t& pos) {
    const unsigned lead = Byte(bytes, pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - pos < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        const unsigned next = Byte(bytes, pos + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    pos += length;
    return value;
}

// Where the run of ASCII bytes from pos ends, looked at size bytes at a time while a whole step
// is left; the rest a byte at a time. Most of a base is ASCII, and all of an English one, whose
// every byte is looked at before it is known not to be UTF-8.
template <size_t Step, bool (*StepIsAscii)(const char*)>
[[gnu::always_inline]] inline size_t AsciiRunEndIn(std::string_view bytes, size_t pos) {
    while (pos + Step <= bytes.size() && StepIsAscii(bytes.data() + pos))
        pos += Step;
    while (pos < bytes.size() && Byte(bytes, pos) < 0x80)
        ++pos;
    return pos;
}

#if defined(__SSE2__)
bool IsAscii64(const char* at) {
    const auto* words = reinterpret_cast<const __m128i*>(at);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(words), _mm_loadu_si128(words + 1)),
                     _mm_or_si128(_mm_loadu_si128(words + 2), _mm_loadu_si128(words + 3)));
    return _mm_movemask_epi8(any) == 0;
}
#else
bool IsAscii64(const char* at) {
    std::uint64_t words[8];
    std::memcpy(words, at, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words)
        any |= word;
    return (any & 0x8080808080808080ULL) == 0;
}
#endif

size_t AsciiRunEndPlainly(std::string_view bytes, size_t pos) {
    return AsciiRunEndIn<64, IsAscii64>(bytes, pos);
}

#if defined(__x86_64__) && defined(__GNUC__)
// 128 bytes a step, on a processor that can (most made since 2013).
[[gnu::target("avx2")]] bool IsAscii128(const char* at) {
    const auto* words = reinterpret_cast<const __m256i*>(at);
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_loadu_si256(words), _mm256_loadu_si256(words + 1)),
        _mm256_or_si256(_mm256_loadu_si256(words + 2), _mm256_loadu_si256(words + 3)));
    return _mm256_movemask_epi8(any) == 0;
}

[[gnu::target("avx2")]] size_t AsciiRunEndAvx2(std::string_view bytes, size_t pos) {
    return AsciiRunEndIn<128, IsAscii128>(bytes, pos);
}
#endif

size_t AsciiRunEnd(std::string_view bytes, size_t pos) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2())
        return AsciiRunEndAvx2(bytes, pos);
#endif
    return AsciiRunEndPlainly(bytes, pos);
}

// Valid UTF-8 with at least one character beyond ASCII.
bool LooksLikeUtf8(std::string_view bytes) {
    bool multiByte = false;
    for (size_t pos = AsciiRunEnd(bytes, 0); pos < bytes.size(); pos = AsciiRunEnd(bytes, pos)) {
        if (!NextUtf8(bytes, pos))
            return false;
        multiByte = true; // past ASCII, so the character took more than a byte
    }
    return multiByte;
}

void AppendCharacter(std::string& out, char32_t codePoint) {
    // Most of a Russian base is the letters А to я, which windows-1251 holds in one run.
    if (codePoint >= U'А' && codePoint <= U'я') {
        out += static_cast<char>(0xC0 + (codePoint - U'А'));
        return;
    }
    const char byte = UnicodeToCp1251(codePoint);
    if (byte != '?' || codePoint == U'?')
        out += byte;
    else
        out += "&#" + std::to_string(static_cast<std::uint32_t>(codePoint)) + ';';
}

template <typename Take> void ForEachUtf8Character(std::string_view bytes, Take take) {
    for (size_t pos = 0; pos < bytes.size();) {
        if (const std::optional<char32_t> c = NextUtf8(bytes, pos)) {
            take(*c);
        } else {
            take(Replacement);
            ++pos;
        }
    }
}

template <typename Take>
void ForEachUtf16Character(std::string_view bytes, bool littleEndian, Take take) {
    const auto unit = [&](size_t at) -> char32_t {
        return littleEndian ? Byte(bytes, at) | (Byte(bytes, at + 1) << 8)
                            : (Byte(bytes, at) << 8) | Byte(bytes, at + 1);
    };
    size_t pos = 0;
    for (; pos + 2 <= bytes.size(); pos += 2) {
        const char32_t first = unit(pos);
        const bool high = first >= 0xD800 && first <= 0xDBFF;
        const bool pairs =
            high && pos + 4 <= bytes.size() && unit(pos + 2) >= 0xDC00 && unit(pos + 2) <= 0xDFFF;
        if (pairs) {
            take(0x10000 + ((first - 0xD800) << 10) + (unit(pos + 2) - 0xDC00));
            pos += 2;
        } else {
            take(first >= 0xD800 && first <= 0xDFFF ? Replacement : first);
        }
    }
    if (pos < bytes.size()) // an odd byte at the end is half a character
        take(Replacement);
}

// Calls take with each character of a file's bytes in the encoding, its byte-order mark skipped.
template <typename Take>
void ForEachFileCharacter(std::string_view bytes, BaseEncoding encoding, Take take) {
    switch (encoding) {
    case BaseEncoding::Utf8Bom:
        return ForEachUtf8Character(bytes.substr(Utf8Mark.size()), take);
    case BaseEncoding::Utf8:
        return ForEachUtf8Character(bytes, take);
    case BaseEncoding::Utf16LE:
    case BaseEncoding::Utf16BE:
        return ForEachUtf16Character(bytes.substr(2), encoding == BaseEncoding::Utf16LE, take);
    case BaseEncoding::Windows1251:
        break;
    }
    for (const char byte : bytes)
        take(Cp1251ToUnicode(static_cast<unsigned char>(byte)));
}

void AppendUtf16(std::string& out, char32_t c, bool littleEndian) {
    const auto put = [&](char32_t unit) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    };
    if (c < 0x10000) {
        put(c);
        return;
    }
    put(0xD800 + ((c - 0x10000) >> 10));
    put(0xDC00 + ((c - 0x10000) & 0x3FF));
}

std::string_view ByteOrderMark(BaseEncoding encoding) {
    switch (encoding) {
    case BaseEncoding::Utf8Bom:
        return Utf8Mark;
    case BaseEncoding::Utf16LE:
        return Utf16LEMark;
    case BaseEncoding::Utf16BE:
        return Utf16BEMark;
    default:
        return {};
    }
}

// One character in UTF-8 or UTF-16.
void AppendEncoded(std::string& out, char32_t c, BaseEncoding encoding) {
    if (encoding == BaseEncoding::Utf16LE || encoding == BaseEncoding::Utf16BE)
        AppendUtf16(out, c, encoding == BaseEncoding::Utf16LE);
    else
        AppendUtf8(out, c);
}

// The character of a reference "&#NNNN;" at pos that the decoder made: one windows-1251 lacks.
std::optional<char32_t> DecoderReference(std::string_view text, size_t& pos) {
    // The decoder writes plain decimal digits without a leading zero; nothing else is its own.
    if (text.substr(pos, 2) != "&#" || pos + 2 >= text.size() || text[pos + 2] == '0')
        return std::nullopt;
    char32_t value = 0;
    size_t end = pos + 2;
    for (; end < text.size() && end - pos < 10 && text[end] >= '0' && text[end] <= '9'; ++end)
        value = value * 10 + static_cast<char32_t>(text[end] - '0');
    const bool complete = end > pos + 2 && end < text.size() && text[end] == ';';
    if (!complete || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        UnicodeToCp1251(value) != '?')
        return std::nullopt;
    pos = end + 1;
    return value;
}

// Calls take with each character of a base's text, the decoder's references as the characters
// they stand for.
template <typename Take> void ForEachBaseCharacter(std::string_view cp1251, Take take) {
    for (size_t pos = 0; pos < cp1251.size();) {
        if (const std::optional<char32_t> referenced = DecoderReference(cp1251, pos))
            take(*referenced);
        else
            take(Cp1251ToUnicode(static_cast<unsigned char>(cp1251[pos++])));
    }
}

} // namespace

std::string EncodingName(BaseEncoding encoding) {
    switch (encoding) {
    case BaseEncoding::Utf8:
        return "UTF-8";
    case BaseEncoding::Utf8Bom:
        return Utf8ToCp1251("UTF-8 с меткой BOM");
    case BaseEncoding::Utf16LE:
        return "UTF-16 LE";
    case BaseEncoding::Utf16BE:
        return "UTF-16 BE";
    case BaseEncoding::Windows1251:
        break;
    }
    return "windows-1251";
}

namespace {

BaseText DecodeFrom(std::string_view bytes, BaseEncoding encoding) {
    BaseText text{{}, encoding};
    text.Text.reserve(bytes.size());
    ForEachFileCharacter(bytes, encoding, [&text](char32_t c) { AppendCharacter(text.Text, c); });
    return text;
}

} // namespace

BaseEncoding EncodingOf(std::string_view bytes) {
    if (bytes.starts_with(Utf8Mark))
        return BaseEncoding::Utf8Bom;
    if (bytes.starts_with(Utf16LEMark))
        return BaseEncoding::Utf16LE;
    if (bytes.starts_with(Utf16BEMark))
        return BaseEncoding::Utf16BE;
    return LooksLikeUtf8(bytes) ? BaseEncoding::Utf8 : BaseEncoding::Windows1251;
}

BaseText DecodeBaseText(std::string_view bytes) {
    const BaseEncoding encoding = EncodingOf(bytes);
    if (encoding == BaseEncoding::Windows1251)
        return {std::string(bytes), encoding};
    return DecodeFrom(bytes, encoding);
}

BaseText DecodeBaseText(std::string&& bytes) {
    const BaseEncoding encoding = EncodingOf(bytes);
    if (encoding == BaseEncoding::Windows1251)
        return {std::move(bytes), encoding};
    return DecodeFrom(bytes, encoding);
}

std::u32string BaseFileCharacters(std::string_view bytes, BaseEncoding encoding) {
    std::u32string characters;
    characters.reserve(bytes.size());
    ForEachFileCharacter(bytes, encoding, [&characters](char32_t c) { characters += c; });
    return characters;
}

std::string EncodeBaseCharacters(std::u32string_view characters, BaseEncoding encoding) {
    std::string out(ByteOrderMark(encoding));
    out.reserve(characters.size() * 2 + out.size());
    for (const char32_t c : characters)
        AppendEncoded(out, c, encoding);
    return out;
}

std::string EncodeBaseText(std::string_view cp1251, BaseEncoding encoding) {
    if (encoding == BaseEncoding::Windows1251)
        return std::string(cp1251);
    std::string out(ByteOrderMark(encoding));
    out.reserve(cp1251.size() * 2 + out.size());
    ForEachBaseCharacter(cp1251, [&](char32_t c) { AppendEncoded(out, c, encoding); });
    return out;
}

} // namespace qv
