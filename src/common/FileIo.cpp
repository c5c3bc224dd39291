#include "common/FileIo.h"

#include "common/Cp1251.h"
#include "common/Errors.h"
#include "common/SystemFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace qv {

std::string PathText(const std::filesystem::path& path) {
    return Utf8ToCp1251(path.string());
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw EFileError(Utf8ToCp1251("Не удается открыть файл ") + PathText(path) + ".");
    // Read straight into one string of the file's size (a byte more, to see the end at once);
    // a file that grows meanwhile, or one whose size is unknown, is still read to its end.
    std::error_code unknown;
    const std::uintmax_t expected = std::filesystem::file_size(path, unknown);
    std::string bytes(unknown ? 65536 : static_cast<size_t>(expected) + 1, '\0');
    size_t length = 0;
    for (;;) {
        if (length == bytes.size())
            bytes.resize(bytes.size() * 2);
        const size_t n = std::fread(bytes.data() + length, 1, bytes.size() - length, file);
        if (n == 0)
            break;
        length += n;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw EFileError(Utf8ToCp1251("Ошибка чтения файла ") + PathText(path) + ".");
    bytes.resize(length);
    return bytes;
}

namespace {

// A buffer of the capacity and the spare bytes holding the first length bytes of the old one.
std::shared_ptr<char[]> Regrown(const FileBuffer& old, std::size_t capacity, std::size_t spare) {
    std::shared_ptr<char[]> bytes = std::make_shared_for_overwrite<char[]>(capacity + spare);
    if (old.Size != 0)
        std::memcpy(bytes.get(), old.Bytes.get(), old.Size);
    return bytes;
}

} // namespace

FileBuffer ReadFileBuffer(const std::filesystem::path& path, std::size_t spare) {
    const int fd = sys::OpenFile(path, sys::OpenMode::Read);
    if (fd < 0)
        throw EFileError(Utf8ToCp1251("Не удается открыть файл ") + PathText(path) + ".");
    sys::FileIdentity identity;
    // A byte more than the size, so that the read sees the end at once.
    std::size_t capacity =
        sys::IdentityOf(fd, identity) ? static_cast<std::size_t>(identity.Size) + 1 : 65536;
    FileBuffer buffer;
    for (;;) {
        buffer.Bytes = Regrown(buffer, capacity, spare);
        const std::int64_t n =
            sys::ReadInto(fd, buffer.Bytes.get() + buffer.Size, capacity - buffer.Size,
                          static_cast<std::int64_t>(buffer.Size));
        if (n < 0) {
            static_cast<void>(sys::CloseFile(fd));
            throw EFileError(Utf8ToCp1251("Ошибка чтения файла ") + PathText(path) + ".");
        }
        buffer.Size += static_cast<std::size_t>(n);
        if (buffer.Size < capacity)
            break;
        capacity *= 2;
    }
    static_cast<void>(sys::CloseFile(fd));
    return buffer;
}

namespace {

SaveResult Failed() {
    return {false, errno != 0 ? errno : EIO};
}

// The file a save must change: a symbolic link's final target, so the link stays a link.
std::filesystem::path SaveTarget(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target;
}

// Runs the content writer into an open file, sequentially from its start; the number of bytes
// it wrote is added to total. A writer that throws leaves cleanup to the caller's handler.
bool WriteContent(int fd, const ContentWriter& content, std::int64_t& total) {
    return content([fd, &total](std::string_view piece) {
        total += static_cast<std::int64_t>(piece.size());
        return sys::WriteAll(fd, piece);
    });
}

SaveResult SaveInPlace(const std::filesystem::path& path, const ContentWriter& content) {
    const int fd = sys::OpenFile(path, sys::OpenMode::WriteExisting);
    if (fd < 0)
        return Failed();
    std::int64_t total = 0;
    bool written = false;
    try {
        written =
            WriteContent(fd, content, total) && sys::TruncateFile(fd, total) && sys::SyncFile(fd);
    } catch (...) {
        static_cast<void>(sys::CloseFile(fd));
        throw;
    }
    const SaveResult result = written ? SaveResult{true, 0} : Failed();
    if (!sys::CloseFile(fd) && result.Saved)
        return Failed();
    return result;
}

// Writes a new file and renames it over the target. replaceRefused tells whether the folder
// refused the new file or the rename, so that the caller knows to try the save in place.
SaveResult SaveByRename(const std::filesystem::path& path, const ContentWriter& content,
                        bool& replaceRefused) {
    std::filesystem::path temp = path;
    temp += "." + std::to_string(sys::ProcessId()) + ".new";
    sys::RemoveFile(temp); // a leftover of a crashed save of this same process id
    const int fd = sys::OpenFile(temp, sys::OpenMode::CreateNew, 0666);
    if (fd < 0) {
        const SaveResult result = Failed();
        replaceRefused = true;
        return result;
    }
    sys::FileIdentity old;
    if (sys::IdentityOf(path, old))
        sys::CopyModeAndGroup(fd, old);
    std::int64_t total = 0;
    bool written = false;
    try {
        written = WriteContent(fd, content, total) && sys::SyncFile(fd);
    } catch (...) {
        static_cast<void>(sys::CloseFile(fd));
        sys::RemoveFile(temp);
        throw;
    }
    SaveResult result = written ? SaveResult{true, 0} : Failed();
    if (!sys::CloseFile(fd) && result.Saved)
        result = Failed();
    if (result.Saved && !sys::RenameFile(temp, path)) {
        result = Failed();
        replaceRefused = result.Error == EACCES || result.Error == EPERM;
    }
    if (!result.Saved)
        sys::RemoveFile(temp);
    else
        sys::SyncFolder(path.parent_path());
    return result;
}

} // namespace

SaveResult SaveWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    return SaveFileContent(path, [bytes](const ChunkSink& write) { return write(bytes); });
}

SaveResult SaveFileContent(const std::filesystem::path& path, const ContentWriter& content) {
    errno = 0;
    const std::filesystem::path target = SaveTarget(path);
    bool replaceRefused = false;
    const SaveResult result = SaveByRename(target, content, replaceRefused);
    if (result.Saved || !replaceRefused)
        return result;
    std::error_code error;
    if (!std::filesystem::is_regular_file(target, error))
        return result;
    return SaveInPlace(target, content);
}

std::filesystem::path DamagedFileName(const std::filesystem::path& file, std::int64_t now) {
    const std::string stem = file.filename().string() + ".damaged-" + std::to_string(now);
    std::filesystem::path name = file.parent_path() / stem;
    std::error_code error;
    for (int copy = 2; std::filesystem::exists(std::filesystem::symlink_status(name, error));
         ++copy)
        name = file.parent_path() / (stem + "-" + std::to_string(copy));
    return name;
}

SetAsideResult SetDamagedFileAside(const std::filesystem::path& file, std::int64_t now) {
    const std::filesystem::path aside = DamagedFileName(file, now);
    if (!sys::RenameFile(file, aside))
        return {{}, errno};
    sys::SyncFolder(file.parent_path());
    return {aside, 0};
}

std::string SaveFailureText(const std::filesystem::path& path, const SaveResult& result) {
    return Utf8ToCp1251("Не удается сохранить файл ") + PathText(path) + ": " +
           sys::ErrorReason(result.Error) + ".";
}

} // namespace qv
