// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corkwren {

// What a name in a folder is, looked at without following it.
enum class EntryKind
{
    Missing,
    File, // a plain file
    Folder,
    Link, // a symbolic link or, on Windows, any reparse point
    Other // a FIFO, a socket, a device: never opened
};

struct EntryStatus
{
    EntryKind kind = EntryKind::Missing;
    std::int64_t size = 0;
    // Tells a file from another one that took its name later: device, file number and modification time
    // in nanoseconds where the system has them.
    std::uint64_t identity[3] = {};
    // When the file's status last changed, in nanoseconds where the system has it: set by the system
    // itself on every write, rename or change of times, so that no program can set it back. A rename
    // changes it, so a lock that is set aside is recognised by sameFile() alone.
    std::uint64_t changedAt = 0;

    bool sameFile(const EntryStatus &other) const
    {
        return kind == other.kind && size == other.size && identity[0] == other.identity[0] &&
               identity[1] == other.identity[1] && identity[2] == other.identity[2];
    }
    bool unchanged(const EntryStatus &other) const { return sameFile(other) && changedAt == other.changedAt; }
};

#ifdef _WIN32
using NativeName = std::wstring;
#else
using NativeName = std::string;
#endif

// A folder of a folder target, reached without following a link, and the few calls the folder backend
// makes on the names directly inside it. Anyone who can write to a shared folder can put a link, a FIFO
// or a device node where a file is expected; none of these calls follows a link or opens anything but a
// plain file. Every call answers 0 or an errno value, on Windows too, so that one set of messages serves
// every system.
class OpenFolder
{
public:
    // Whether a file whose status stays the same also kept its content, once the file system's clock has
    // moved on: true where the status carries the file number and a change time that no program can set
    // back. On Windows a program can set every time a plain status shows, so nothing is concluded there.
#ifdef _WIN32
    static constexpr bool statusTellsChanges = false;
#else
    static constexpr bool statusTellsChanges = true;
#endif

    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder &&other) noexcept;
    OpenFolder &operator=(OpenFolder &&other) noexcept;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    // The target's root as the user chose it. A link there is the user's own choice and is followed.
    static int openRoot(const NativeName &path, OpenFolder &folder);
    // A folder directly inside this one: ELOOP for a link, ENOTDIR for anything else that is not a folder.
    // With create, a missing folder is made first.
    int openChild(const NativeName &name, bool create, OpenFolder &child) const;

    // Missing also when the status cannot be taken.
    EntryStatus status(const NativeName &name) const;
    // The whole content of a plain file of at most maxBytes: ENOENT, ELOOP for a link, EISDIR for a
    // folder, EINVAL for any other kind of file, EFBIG when it is larger (nothing is kept then). With
    // opened, the status of the file that was opened, taken before its first byte was read.
    int readFile(const NativeName &name, std::int64_t maxBytes, std::string &data, EntryStatus *opened = nullptr) const;
    // Creates a file that does not exist yet (EEXIST when anything has the name, a link included), readable
    // by everyone and writable by the owner, with this content; durable flushes it to the disk. A failed
    // write removes the file again.
    int createFile(const NativeName &name, const char *data, std::size_t size, bool durable) const;
    // Within this folder. A link at to is replaced itself, never followed. Without replace, EEXIST when
    // anything has the name to, decided by the file system in one step where it can.
    int rename(const NativeName &from, const NativeName &to, bool replace) const;
    // A link is removed itself; EISDIR for a folder.
    int removeFile(const NativeName &name) const;

    // The names in the folder one at a time, with what the listing already tells of each: Missing when it
    // does not say, so that the caller asks status().
    class Reader
    {
    public:
        Reader() = default;
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;

        // 0 with the next name, or with done set after the last; else the error that ended the reading.
        int next(NativeName &name, EntryKind &kind, bool &done);

    private:
        friend class OpenFolder;
        void *m_handle = nullptr;
#ifdef _WIN32
        bool m_first = true;
        void *m_data = nullptr;
#endif
    };
    int read(Reader &reader) const;

private:
#ifdef _WIN32
    std::wstring m_path;
#else
    int m_fd = -1;
#endif
};

} // namespace corkwren
