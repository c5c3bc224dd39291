#pragma once
// The operating-system calls behind the protocol lock, kept in one place: creating a file only
// when it does not exist yet (atomic on local disks and on network folders alike) and naming this
// process so that a lock file tells whose it is.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

enum class ExclusiveCreate { Created, AlreadyExists, Failed };

// Creates the file with the content, failing with AlreadyExists when any file of that name
// exists. Failed covers every other error (no such folder, no permission, read-only medium).
[[nodiscard]] ExclusiveCreate CreateFileExclusively(const std::filesystem::path& path,
                                                    std::string_view content);

// The host name and the process id, for telling apart the stations that share a folder.
[[nodiscard]] std::string ProcessIdentity();

} // namespace qv
