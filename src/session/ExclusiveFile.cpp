#include "session/ExclusiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

ExclusiveCreate CreateFileExclusively(const std::filesystem::path& path, std::string_view content) {
    // O_EXCL creation is atomic on local file systems, NFS (version 3 and later) and SMB.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? ExclusiveCreate::AlreadyExists : ExclusiveCreate::Failed;
    // The content only names the holder; a short write leaves a lock that still excludes others.
    [[maybe_unused]] const ssize_t written = ::write(fd, content.data(), content.size());
    ::close(fd);
    return ExclusiveCreate::Created;
}

std::string ProcessIdentity() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return std::string(host) + ":" + std::to_string(::getpid());
}

} // namespace qv
