#include "baseview/BaseText.h"

#include "common/Cp1251.h"

namespace qv {
namespace {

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
    // Another encoding is first read into windows-1251 as the loader reads it.
    const std::string decoded =
        encoding == BaseEncoding::Windows1251 ? std::string() : DecodeBaseText(fileBytes).Text;
    const std::string_view bytes = encoding == BaseEncoding::Windows1251 ? fileBytes : decoded;
    std::u32string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            text += U'\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            continue;
        }
        text += Cp1251ToUnicode(byte);
    }
    return text;
}

std::string BaseBytesOfEditorText(std::u32string_view text, BaseEncoding encoding) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char32_t character : text) {
        if (character == U'\n')
            bytes += "\r\n";
        else
            AppendCp1251(bytes, character);
    }
    return encoding == BaseEncoding::Windows1251 ? bytes : EncodeBaseText(bytes, encoding);
}

} // namespace qv
