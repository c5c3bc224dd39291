#pragma once
// The text of a page the program generates (the welcome, question and result pages, the
// protocol): a list of lines whose bytes are every line followed by CR LF (windows-1251, as the
// view reads them), the head they all open with, and the escaping of texts put into them.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

using PageLines = std::vector<std::string>;

[[nodiscard]] std::string PageBytes(const PageLines& lines);

// Replaces "&", "<", ">" and '"' by their character references.
[[nodiscard]] std::string EscapeHtml(std::string_view text);
// The same for text typed into the station (a name, a group), which keeps a character that
// windows-1251 lacks as a numeric character reference ("&#8804;"): such a reference stays.
[[nodiscard]] std::string EscapeTypedText(std::string_view text);

// The background image of the welcome and result pages and the protocol, named by bare file name
// (written beside the page while it loads).
inline constexpr std::string_view BackgroundImageFile = "gray2.jpg";

// The version the welcome page and the about window show (the package's version with the "b"
// the program has always carried).
inline constexpr std::string_view ShownVersion = "1.0b";

// The document type line and the code page declaration that every generated page and the
// protocol carry.
inline constexpr std::string_view DocTypeLine =
    R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">)";
inline constexpr std::string_view MetaCharsetLine =
    R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)";

// The four lines that open the welcome page, the result page and the protocol: document type,
// html and head with the title, the code page, the end of the head.
[[nodiscard]] PageLines StandardHeadLines();

} // namespace qv
