#pragma once
// A base file's bytes as the editor's text and back, in the encoding the loader finds for the
// file, so the viewer reads and writes a file the way the loader reads it.

#include "common/BaseEncoding.h"

#include <string>
#include <string_view>

namespace qv {

// The encoding of a base file's (deciphered) bytes, as the loader decides it.
[[nodiscard]] BaseEncoding EncodingOfBase(std::string_view bytes);

// The text of the bytes, lines ending in a bare line feed: CR LF and a lone CR (which ends a line
// for the loader too) both become LF. A UTF-8 or UTF-16 base shows every character it holds, also
// those windows-1251 lacks.
[[nodiscard]] std::u32string EditorTextOfBase(std::string_view bytes, BaseEncoding encoding);

enum class LineEnd { CrLf, Lf };

// The line end of a base file: a bare line feed when its first line ends so, else CR LF.
[[nodiscard]] LineEnd LineEndOfBase(std::string_view bytes, BaseEncoding encoding);

// The bytes of the text in the encoding, lines ending as asked. In windows-1251 a character the
// code page lacks becomes a numeric character reference ("&#8804;"), which a page shows as that
// character, so nothing is lost.
[[nodiscard]] std::string BaseBytesOfEditorText(std::u32string_view text, BaseEncoding encoding,
                                                LineEnd lineEnd = LineEnd::CrLf);

} // namespace qv
