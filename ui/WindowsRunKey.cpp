// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WindowsRunKey.h"

#include <windows.h>

namespace corkwren::windowsrun {

namespace {

// Reads, stores and deletes string values under one registry key of the current user. Each
// function opens the key for itself with just the access right it needs, and the handle closes
// when the function returns. Any failure comes back as plain false, without the error code.
const wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class OpenKey
{
public:
    explicit OpenKey(REGSAM access)
    {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, runKey, 0, access, &key) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~OpenKey()
    {
        if (key)
            RegCloseKey(key);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

    HKEY key = nullptr;
};

} // namespace

bool read(const wchar_t *name, std::wstring *command)
{
    const OpenKey run(KEY_QUERY_VALUE);
    if (!run.key)
        return false;
    DWORD bytes = 0;
    if (RegGetValueW(run.key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return false;
    // The first call only asked for the size in bytes: 8 for "abc" with its terminator gives 5
    // characters here, one to spare.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(run.key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return false;
    value.resize(bytes / sizeof(wchar_t));
    // The reported size counts the terminator, which must not stay in the string.
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    *command = value;
    return true;
}

bool write(const wchar_t *name, const std::wstring &command)
{
    const OpenKey run(KEY_SET_VALUE);
    if (!run.key)
        return false;
    // The registry wants bytes, terminator included: "abc" gives 8.
    const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(run.key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()), bytes) ==
           ERROR_SUCCESS;
}

bool remove(const wchar_t *name)
{
    const OpenKey run(KEY_SET_VALUE);
    if (!run.key)
        return false;
    const LSTATUS status = RegDeleteValueW(run.key, name);
    // A missing value counts as removed, but a key that cannot be opened has already returned
    // false.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace corkwren::windowsrun
