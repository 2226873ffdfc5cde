// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/OpenFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corkwren {

namespace {

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

int closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return saved;
}

EntryStatus statusOf(const struct stat &st)
{
    EntryStatus result;
    result.kind = kindOf(st.st_mode);
    result.size = st.st_size;
    result.identity[0] = std::uint64_t(st.st_dev);
    result.identity[1] = std::uint64_t(st.st_ino);
    result.identity[2] = std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec);
    result.changedAt = std::uint64_t(st.st_ctim.tv_sec) * 1000000000u + std::uint64_t(st.st_ctim.tv_nsec);
    return result;
}

} // namespace

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{}

OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int OpenFolder::openRoot(const NativeName &path, OpenFolder &folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    folder = OpenFolder();
    folder.m_fd = fd;
    return 0;
}

int OpenFolder::openChild(const NativeName &name, bool create, OpenFolder &child) const
{
    if (create && ::mkdirat(m_fd, name.c_str(), 0777) != 0 && errno != EEXIST)
        return errno;
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // With O_DIRECTORY a link is refused as "not a directory"; tell it apart from a file.
        if (errno == ENOTDIR || errno == ELOOP)
            return status(name).kind == EntryKind::Link ? ELOOP : ENOTDIR;
        return errno;
    }
    child = OpenFolder();
    child.m_fd = fd;
    return 0;
}

EntryStatus OpenFolder::status(const NativeName &name) const
{
    struct stat st;
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return statusOf(st);
}

int OpenFolder::readFile(const NativeName &name, std::int64_t maxBytes, std::string &data, EntryStatus *opened) const
{
    data.clear();
    // Non-blocking, so that a FIFO put in place of a file since it was looked at cannot hold the thread in
    // open(); the type check below then refuses it before anything is read.
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return closeKeepingErrno(fd);
    if (opened)
        *opened = statusOf(st);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return EFBIG;
    }
    // One byte more than allowed tells a file at the cap from one that grew beyond it since fstat.
    data.resize(std::size_t(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (std::int64_t(data.size()) > maxBytes) {
                ::close(fd);
                data.clear();
                return EFBIG;
            }
            data.resize(std::min<std::size_t>(data.size() * 2, std::size_t(maxBytes) + 1));
        }
        const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            data.clear();
            return closeKeepingErrno(fd);
        }
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    ::close(fd);
    data.resize(filled);
    return 0;
}

int OpenFolder::createFile(const NativeName &name, const char *data, std::size_t size, bool durable) const
{
    // O_EXCL never follows a link, so a link of this name makes the creation fail instead of creating
    // the file wherever it points.
    const int fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = 0;
    // Other devices, possibly under other user accounts on a share, must be able to read it, whatever the
    // umask; a failure here leaves the umask's choice.
    ::fchmod(fd, 0644);
    std::size_t written = 0;
    while (written < size && error == 0) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += std::size_t(n);
    }
    // Like a save file: a file system that cannot sync still gets the file.
    if (error == 0 && durable)
        ::fdatasync(fd);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlinkat(m_fd, name.c_str(), 0);
    return error;
}

int OpenFolder::rename(const NativeName &from, const NativeName &to, bool replace) const
{
    if (replace)
        return ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
    if (::renameat2(m_fd, from.c_str(), m_fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // File systems without the no-replace rename (several network file systems): a hard link also fails
    // as one step when the name exists, and never follows a link there.
    if (::linkat(m_fd, from.c_str(), m_fd, to.c_str(), 0) == 0) {
        ::unlinkat(m_fd, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // Neither is available (a share without hard links): only the window between the check and the
    // rename is left open, as small as it can be made there.
    if (status(to).kind != EntryKind::Missing)
        return EEXIST;
    return ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0 ? 0 : errno;
}

int OpenFolder::removeFile(const NativeName &name) const
{
    return ::unlinkat(m_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

OpenFolder::Reader::~Reader()
{
    if (m_handle)
        ::closedir(static_cast<DIR *>(m_handle));
}

int OpenFolder::read(Reader &reader) const
{
    // The stream takes its own descriptor: the folder stays usable for the reads of its files.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR *dir = ::fdopendir(fd);
    if (!dir)
        return closeKeepingErrno(fd);
    if (reader.m_handle)
        ::closedir(static_cast<DIR *>(reader.m_handle));
    reader.m_handle = dir;
    return 0;
}

int OpenFolder::Reader::next(NativeName &name, EntryKind &kind, bool &done)
{
    done = false;
    for (;;) {
        // readdir() answers null both at the end and on a failure; only errno tells them apart. It is unsafe
        // only on a stream shared between threads, and each reader has a stream of its own.
        errno = 0;
        const dirent *entry = ::readdir(static_cast<DIR *>(m_handle)); // NOLINT(concurrency-mt-unsafe)
        if (!entry) {
            if (errno != 0)
                return errno;
            done = true;
            return 0;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        name = entry->d_name;
        switch (entry->d_type) {
        case DT_REG:
            kind = EntryKind::File;
            break;
        case DT_DIR:
            kind = EntryKind::Folder;
            break;
        case DT_LNK:
            kind = EntryKind::Link;
            break;
        case DT_UNKNOWN:
            kind = EntryKind::Missing;
            break;
        default:
            kind = EntryKind::Other;
            break;
        }
        return 0;
    }
}

} // namespace corkwren
