#pragma once
// The character encoding of a base file. The format is windows-1251, but a teacher's editor on
// Linux saves UTF-8 (or UTF-16) by default. The encoding is decided from the plain bytes (the
// deciphered ones for an encoded base) before any rule of the format is applied, because those
// rules are about characters: in UTF-16 every Latin letter carries a zero byte and a Cyrillic
// letter may hold the byte 26.
//
// Decided in this order: a UTF-8 or UTF-16 byte-order mark; then valid UTF-8 that holds at least
// one multi-byte sequence (Russian text in windows-1251 practically never is); else windows-1251,
// whose bytes are kept exactly as they are.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class BaseEncoding : std::uint8_t { Windows1251, Utf8, Utf8Bom, Utf16LE, Utf16BE };

// The encoding as the tools and messages name it ("UTF-8 с меткой BOM"), in windows-1251.
[[nodiscard]] std::string EncodingName(BaseEncoding encoding);

struct BaseText {
    std::string Text; // windows-1251; characters the code page lacks as "&#NNNN;"
    BaseEncoding Encoding = BaseEncoding::Windows1251;
};

// The encoding of a base file's bytes: by its byte-order mark, else UTF-8 when the bytes are valid
// UTF-8 with a character of several bytes, else windows-1251.
[[nodiscard]] BaseEncoding EncodingOf(std::string_view bytes);

// The text of a base file in windows-1251, whatever its encoding. A character that windows-1251
// lacks becomes an HTML numeric character reference, which the page shows as the character; a
// byte sequence that is no character becomes U+FFFD the same way. Never fails.
[[nodiscard]] BaseText DecodeBaseText(std::string_view bytes);
// The same, keeping the bytes themselves when they already are windows-1251 (no copy).
[[nodiscard]] BaseText DecodeBaseText(std::string&& bytes);

// The characters a base file holds in its encoding (from DecodeBaseText), its byte-order mark
// left out, and back to the file's bytes: for an editor, which shows the file as it is.
// Windows-1251 goes byte by byte; EncodeBaseCharacters takes UTF-8 and UTF-16 only.
[[nodiscard]] std::u32string BaseFileCharacters(std::string_view bytes, BaseEncoding encoding);
[[nodiscard]] std::string EncodeBaseCharacters(std::u32string_view characters,
                                               BaseEncoding encoding);

// The reverse, for saving a base in its own encoding: the byte-order mark where the file had
// one, and the references that DecodeBaseText made turned back into characters.
[[nodiscard]] std::string EncodeBaseText(std::string_view cp1251, BaseEncoding encoding);

} // namespace qv
