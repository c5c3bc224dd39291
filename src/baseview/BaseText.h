#pragma once
// A base file's bytes as the editor's text and back. Every decision about a base file's encoding
// is made here, so the viewer reads and writes a file the way the loader reads it.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class BaseEncoding : std::uint8_t { Cp1251 };

// The encoding of a base file's (deciphered) bytes. Bases are windows-1251 today.
[[nodiscard]] BaseEncoding EncodingOfBase(std::string_view bytes);

// The text of the bytes, lines ending in a bare line feed: CR LF and a lone CR (which ends a line
// for the loader too) both become LF.
[[nodiscard]] std::u32string DecodeBaseText(std::string_view bytes, BaseEncoding encoding);

// The bytes of the text, lines ending in CR LF. A character the encoding lacks becomes a numeric
// character reference ("&#8804;"), which a page shows as that character, so nothing is lost.
[[nodiscard]] std::string EncodeBaseText(std::u32string_view text, BaseEncoding encoding);

} // namespace qv
