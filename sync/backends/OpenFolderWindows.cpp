// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sync/backends/OpenFolder.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>

// Windows has no descriptors for folders to work relative to: each call checks the names on the way for
// reparse points (symbolic links, junctions, mount points) and opens files with FILE_FLAG_OPEN_REPARSE_POINT,
// so that a link is looked at itself and never followed.
namespace corkwren {

namespace {

// Works on path strings: an OpenFolder holds only its path, which openRoot sets and openChild
// extends by one name, and the other calls join a name to it and ask the file system afresh.
// Failures go through errnoOf, so callers see errno values, with EIO for codes that have no case.
// status() and readFile() fill an EntryStatus from the same fields, so the two compare. A listing
// begins with read(), which already fetches the first entry, and next() hands that one out before
// asking for another.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

// Has to run straight after the failed call, before another system call replaces the thread's last
// error.
int lastErrno()
{
    return errnoOf(GetLastError());
}

// The order matters: a junction or a link to a folder carries the directory attribute too, so
// testing for a folder first would let openChild() walk through it.
EntryKind kindOf(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryKind::Other;
    return EntryKind::File;
}

// The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. High 1
// and low 5 give 4294967301.
std::uint64_t fromFileTime(const FILETIME &time)
{
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::wstring join(const std::wstring &folder, const NativeName &name)
{
    return folder + L'\\' + name;
}

} // namespace

OpenFolder::~OpenFolder() = default;

OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_path(std::exchange(other.m_path, std::wstring()))
{}

// Needs no test for self-assignment: the path is taken out first and then put back, and there is
// no handle to close.
OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    m_path = std::exchange(other.m_path, std::wstring());
    return *this;
}

int OpenFolder::openRoot(const NativeName &path, OpenFolder &folder)
{
    // Followed: GetFileAttributesW looks through a link at the root, which the user chose.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastErrno();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    // Set only after both checks, so a failure leaves the caller's folder as it was.
    folder.m_path = path;
    return 0;
}

int OpenFolder::openChild(const NativeName &name, bool create, OpenFolder &child) const
{
    const std::wstring path = join(m_path, name);
    // "Already exists" is also the answer when a file or a link has the name, so it is not taken
    // as success: the status below decides.
    if (create && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return lastErrno();
    switch (status(name).kind) {
    case EntryKind::Folder:
        child.m_path = path;
        return 0;
    case EntryKind::Link:
        return ELOOP;
    // Also reached when the status could not be taken, for instance for lack of access.
    case EntryKind::Missing:
        return ENOENT;
    default:
        return ENOTDIR;
    }
}

EntryStatus OpenFolder::status(const NativeName &name) const
{
    EntryStatus result;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(join(m_path, name).c_str(), GetFileExInfoStandard, &data))
        return result;
    result.kind = kindOf(data.dwFileAttributes);
    result.size = std::int64_t((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    // The third identity value and changedAt stay 0 here, so unchanged() says no more than
    // sameFile() on this system.
    result.identity[0] = fromFileTime(data.ftCreationTime);
    result.identity[1] = fromFileTime(data.ftLastWriteTime);
    return result;
}

int OpenFolder::readFile(const NativeName &name, std::int64_t maxBytes, std::string &data, EntryStatus *opened) const
{
    data.clear();
    // Sharing all three kinds of access lets other programs write, rename or delete the file
    // meanwhile. Without the backup flag a folder could not be opened at all, and would come out
    // as an access error instead of EISDIR.
    const HANDLE file =
        CreateFileW(join(m_path, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastErrno();
    BY_HANDLE_FILE_INFORMATION information;
    int error = 0;
    if (!GetFileInformationByHandle(file, &information))
        error = lastErrno();
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        error = ELOOP;
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        error = EISDIR;
    else if (GetFileType(file) != FILE_TYPE_DISK)
        error = EINVAL;
    const std::int64_t size = std::int64_t((std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
    // The same status as status() gives, so that the two compare.
    if (opened && error == 0) {
        opened->kind = EntryKind::File;
        opened->size = size;
        opened->identity[0] = fromFileTime(information.ftCreationTime);
        opened->identity[1] = fromFileTime(information.ftLastWriteTime);
    }
    // Tested after opened is filled, so a file over the cap still reports its status while data
    // stays empty.
    if (error == 0 && size > maxBytes)
        error = EFBIG;
    if (error == 0) {
        // One byte more than allowed tells a file at the cap from one that grew beyond it meanwhile.
        data.resize(std::size_t(size) + 1);
        std::size_t filled = 0;
        // With a cap of 100 and a size of 10, the buffer starts at 11 bytes. If the file has
        // grown, it goes to 22, 44, 88 and then 101; filling all 101 means EFBIG. A file of
        // exactly 100 bytes leaves one byte free, and the next read returns 0 and ends the loop.
        for (;;) {
            if (filled == data.size()) {
                if (std::int64_t(data.size()) > maxBytes) {
                    error = EFBIG;
                    break;
                }
                data.resize(std::min<std::size_t>(data.size() * 2, std::size_t(maxBytes) + 1));
            }
            DWORD n = 0;
            // ReadFile takes a 32-bit length, so the piece is capped at 1 MiB before the cast,
            // which could otherwise cut off a large size.
            const DWORD chunk = DWORD(std::min<std::size_t>(data.size() - filled, 1u << 20));
            if (!ReadFile(file, data.data() + filled, chunk, &n, nullptr)) {
                error = lastErrno();
                break;
            }
            if (n == 0)
                break;
            filled += n;
        }
        // A failure part-way drops what was read, so the caller never gets part of a file.
        data.resize(error == 0 ? filled : 0);
    }
    CloseHandle(file);
    return error;
}

int OpenFolder::createFile(const NativeName &name, const char *data, std::size_t size, bool durable) const
{
    const std::wstring path = join(m_path, name);
    // CREATE_NEW fails when anything has the name, a link included.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Returns before the clean-up below, so a file that already had the name is not deleted.
    if (file == INVALID_HANDLE_VALUE)
        return lastErrno();
    int error = 0;
    std::size_t written = 0;
    while (written < size && error == 0) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(size - written, 1u << 20));
        if (!WriteFile(file, data + written, chunk, &n, nullptr))
            error = lastErrno();
        written += n;
    }
    if (error == 0 && durable)
        FlushFileBuffers(file);
    if (!CloseHandle(file) && error == 0)
        error = lastErrno();
    // Deleted only after the handle is closed: it was opened without delete sharing, so the
    // deletion would fail while it is open.
    if (error != 0)
        DeleteFileW(path.c_str());
    return error;
}

int OpenFolder::rename(const NativeName &from, const NativeName &to, bool replace) const
{
    // MoveFileExW replaces a link at the destination itself; without MOVEFILE_REPLACE_EXISTING it fails
    // when the destination exists.
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExW(join(m_path, from).c_str(), join(m_path, to).c_str(), flags))
        return 0;
    return lastErrno();
}

int OpenFolder::removeFile(const NativeName &name) const
{
    // DeleteFileW answers a folder with "access denied", which would become EACCES. A missing name
    // passes this test and gets ENOENT from the deletion.
    if (status(name).kind == EntryKind::Folder)
        return EISDIR;
    // DeleteFileW removes a symbolic link itself, not what it points to.
    if (DeleteFileW(join(m_path, name).c_str()))
        return 0;
    return lastErrno();
}

OpenFolder::Reader::~Reader()
{
    if (m_handle && m_handle != INVALID_HANDLE_VALUE)
        FindClose(static_cast<HANDLE>(m_handle));
    delete static_cast<WIN32_FIND_DATAW *>(m_data);
}

int OpenFolder::read(Reader &reader) const
{
    auto *data = new WIN32_FIND_DATAW;
    const HANDLE handle = FindFirstFileExW(join(m_path, L"*").c_str(), FindExInfoBasic, data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = lastErrno();
        delete data;
        return error;
    }
    // From here the reader owns the handle and the buffer and frees both in its destructor. On the
    // failure above it is left untouched.
    reader.m_handle = handle;
    reader.m_data = data;
    reader.m_first = true;
    return 0;
}

// Needs a successful read() before it, which supplies the buffer used here.
int OpenFolder::Reader::next(NativeName &name, EntryKind &kind, bool &done)
{
    done = false;
    auto *data = static_cast<WIN32_FIND_DATAW *>(m_data);
    for (;;) {
        if (!m_first && !FindNextFileW(static_cast<HANDLE>(m_handle), data)) {
            // The only good end of a listing; any other failure ends it early, and must say so.
            if (GetLastError() == ERROR_NO_MORE_FILES) {
                done = true;
                return 0;
            }
            return lastErrno();
        }
        // Cleared before the dot names are skipped; otherwise the loop would look at the same "."
        // entry forever.
        m_first = false;
        name = data->cFileName;
        if (name == L"." || name == L"..")
            continue;
        kind = kindOf(data->dwFileAttributes);
        return 0;
    }
}

} // namespace corkwren
