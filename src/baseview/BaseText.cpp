/*
 * Converts between a base file's bytes and the editor's text. Reading decodes in the encoding the
 * loader finds and folds every line end to LF. Writing restores the line end that was asked for,
 * and in windows-1251 replaces characters the code page lacks with numeric references.
 */
#include "baseview/BaseText.h"

#include "common/Cp1251.h"

namespace qv {
namespace {

// UnicodeToCp1251 gives '?' for a character the code page lacks. So '?' counts as a miss only when
// the input was not itself '?'. U+2264 becomes "&#8804;".
void AppendCp1251(std::string& bytes, char32_t character) {
    const char byte = UnicodeToCp1251(character);
    if (byte != '?' || character == U'?') {
        bytes += byte;
        return;
    }
    bytes += "&#";
    bytes += std::to_string(static_cast<std::uint32_t>(character));
    bytes += ';';
}

} // namespace

BaseEncoding EncodingOfBase(std::string_view bytes) {
    return DecodeBaseText(bytes).Encoding;
}

std::u32string EditorTextOfBase(std::string_view fileBytes, BaseEncoding encoding) {
    // The file's own characters: a UTF-8 file shows "≤" as it holds it and "&#8804;" as typed.
    const std::u32string characters = BaseFileCharacters(fileBytes, encoding);
    std::u32string text;
    text.reserve(characters.size());
    // CR LF is one line end, and a lone CR is one too: "a\r\r\nb" becomes "a\n\nb".
    for (size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == U'\r') {
            text += U'\n';
            if (i + 1 < characters.size() && characters[i + 1] == U'\n')
                ++i;
            continue;
        }
        text += characters[i];
    }
    return text;
}

LineEnd LineEndOfBase(std::string_view bytes, BaseEncoding encoding) {
    const std::u32string characters = BaseFileCharacters(bytes, encoding);
    // Only the first line end decides. "a\r\nb" and a file with no line end at all both give CrLf;
    // only a file whose first break is a bare LF gives Lf.
    const size_t end = characters.find_first_of(U"\r\n");
    return end != std::u32string::npos && characters[end] == U'\n' ? LineEnd::Lf : LineEnd::CrLf;
}

std::string BaseBytesOfEditorText(std::u32string_view text, BaseEncoding encoding,
                                  LineEnd lineEnd) {
    const bool crLf = lineEnd == LineEnd::CrLf;
    // In UTF-8 and UTF-16 the CR is added as a character before encoding, so each encoding writes
    // it at its own width. The windows-1251 branch writes single bytes itself.
    if (encoding != BaseEncoding::Windows1251) {
        std::u32string lines;
        lines.reserve(text.size() + text.size() / 16);
        for (const char32_t character : text) {
            if (character == U'\n' && crLf)
                lines += U'\r';
            lines += character;
        }
        return EncodeBaseCharacters(lines, encoding);
    }
    std::string bytes;
    // The extra sixteenth only sizes the buffer for the added CRs and references; the output is
    // the same without it.
    bytes.reserve(text.size() + text.size() / 16);
    for (const char32_t character : text) {
        if (character == U'\n')
            bytes += crLf ? "\r\n" : "\n";
        else
            AppendCp1251(bytes, character);
    }
    return bytes;
}

} // namespace qv
