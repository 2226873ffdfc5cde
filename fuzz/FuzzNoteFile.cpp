// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A note file of a plain target, as another device or person may have left it. Whatever it holds, the
// parse gives a note or nothing, and a note it gives survives being written and read again.

#include "fuzz/FuzzKeys.h"
#include "sync/NoteFile.h"

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzEngine plain(SyncKeys{});
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Note> note = plain.engine.parseNoteFile(file, fuzzNoteId());
    if (!note)
        return 0;
    const std::optional<Note> again = plain.engine.parseNoteFile(plain.engine.noteFileData(*note), fuzzNoteId());
    if (!again || contentHash(*again) != contentHash(*note) || again->deleted != note->deleted)
        std::abort();
    return 0;
}
