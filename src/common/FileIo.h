#pragma once
// Whole-file reading and saving.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// The whole file as bytes. Throws EFileError with a Russian message when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// A file's bytes in memory that was not zero-filled before the read, followed by room for the
// spare bytes its reader asked for (left unset).
struct FileBuffer {
    std::shared_ptr<char[]> Bytes;
    std::size_t Size = 0;
    [[nodiscard]] std::string_view View() const { return {Bytes.get(), Size}; }
};

// The whole file, read in one go at the size the system gives (a file that grows meanwhile is
// still read to its end). Throws as ReadWholeFile does. For large files read whole on a hot path.
FileBuffer ReadFileBuffer(const std::filesystem::path& path, std::size_t spare = 0);

struct SaveResult {
    bool Saved = false;
    int Error = 0; // the system's error number when not saved
    explicit operator bool() const { return Saved; }
};

// Replaces the file's content. Normally a new file is written beside it, flushed to disk and
// renamed over it, so a crash or a full disk never leaves half a file; it gets the old file's
// permissions and group. A symbolic link is written through to its target. Where the folder lets
// us make no new file or replace none (a read-only folder, a sticky shared folder) but the file
// itself is writable, the file is rewritten in place and flushed.
[[nodiscard]] SaveResult SaveWholeFile(const std::filesystem::path& path, std::string_view bytes);

// Takes the pieces of a file's content in order; false when a piece could not be written.
using ChunkSink = std::function<bool(std::string_view)>;
// Produces a file's content piece by piece into the sink; false when the sink refused a piece.
using ContentWriter = std::function<bool(const ChunkSink&)>;

// SaveWholeFile for content made piece by piece, so that a large file never has to be in memory
// whole. Where the save falls back to writing in place, a writer that throws half-way leaves the
// file half-written; on the usual path the old file stays untouched.
[[nodiscard]] SaveResult SaveFileContent(const std::filesystem::path& path,
                                         const ContentWriter& content);

// "Не удается сохранить файл PATH: REASON." in windows-1251.
std::string SaveFailureText(const std::filesystem::path& path, const SaveResult& result);

// A free name beside a file the program cannot use, to keep it there for the teacher instead of
// deleting it: PATH.damaged-TIME (seconds since 1970), with "-2", "-3"... when that one is taken.
[[nodiscard]] std::filesystem::path DamagedFileName(const std::filesystem::path& file,
                                                    std::int64_t now);

// Where a file was set aside under a new name; an empty path with the system's error number when
// the rename was refused and the file stays where it was.
struct SetAsideResult {
    std::filesystem::path Path;
    int Error = 0;
    explicit operator bool() const { return !Path.empty(); }
};

// Renames a file the program cannot use to its DamagedFileName.
[[nodiscard]] SetAsideResult SetDamagedFileAside(const std::filesystem::path& file,
                                                 std::int64_t now);

// The path as the program shows it to the user (windows-1251 text).
std::string PathText(const std::filesystem::path& path);

} // namespace qv
