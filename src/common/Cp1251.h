#pragma once
// Conversion between windows-1251 bytes, in which the program keeps all of its text, and Unicode.

#include <string>
#include <string_view>

namespace qv {

// The Unicode code point of one windows-1251 byte. Every byte has one, so decoding never fails.
char32_t Cp1251ToUnicode(unsigned char byte);

// The windows-1251 byte of a code point, or '?' when the code page has no such character.
char UnicodeToCp1251(char32_t codePoint);

std::string Cp1251ToUtf8(std::string_view cp1251);

// Malformed UTF-8 and characters outside the code page become '?'. The program's own Russian
// texts are written as UTF-8 in the sources and converted here.
std::string Utf8ToCp1251(std::string_view utf8);

// As Utf8ToCp1251, but a character outside the code page becomes a numeric character reference
// ("&#945;"), for text that ends up in HTML, so that nothing is lost.
std::string Utf8ToCp1251WithReferences(std::string_view utf8);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (any plane).
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes the UTF-8 sequence at pos and moves pos past it; U+FFFD for a malformed one.
char32_t ReadUtf8CodePoint(std::string_view utf8, size_t& pos);

} // namespace qv
