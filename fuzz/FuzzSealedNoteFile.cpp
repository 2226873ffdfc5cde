// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A note file of an encrypted target, as another device or person may have left it. Whatever it holds, the
// parse, through the decryption, gives a note or nothing, and a note it gives survives being written and read again.

#include "fuzz/FuzzKeys.h"
#include "sync/NoteFile.h"

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzEngine sealed(fuzzKeys());
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Note> note = sealed.engine.parseNoteFile(file, fuzzNoteId());
    if (!note)
        return 0;
    const std::optional<Note> again = sealed.engine.parseNoteFile(sealed.engine.noteFileData(*note), fuzzNoteId());
    if (!again || contentHash(*again) != contentHash(*note) || again->deleted != note->deleted)
        std::abort();
    return 0;
}
