#pragma once
// Whole-file reading and writing. Files are written in one step: a new file beside the target,
// flushed to disk and renamed over it, so a crash or a full disk never leaves half a file.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The whole file as bytes. Throws EFileError with a Russian message when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// Writes the bytes in one step. Returns false, leaving any old file untouched, on failure.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The path as the program shows it to the user (windows-1251 text).
std::string PathText(const std::filesystem::path& path);

} // namespace qv
