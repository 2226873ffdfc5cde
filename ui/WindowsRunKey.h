// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace corkwren {

// The current user's Run key, through the registry functions of the Windows API: the programs started at
// every login of that user. Kept free of Qt so that it compiles on its own.
namespace windowsrun {

// The command stored under the name; false when there is none.
bool read(const wchar_t *name, std::wstring *command);
bool write(const wchar_t *name, const std::wstring &command);
// True also when there was nothing to remove.
bool remove(const wchar_t *name);

} // namespace windowsrun

} // namespace corkwren
