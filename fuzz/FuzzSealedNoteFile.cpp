// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

// A note file of an encrypted target, as another device or person may have left it. Whatever it holds, the
// decoder, through the decryption, gives a note or nothing, and a note it gives, with its version vector,
// survives being written and read again.

#include "fuzz/FuzzKeys.h"
#include "sync/NoteFile.h"

#include <cstdint>
#include <cstdlib>

using namespace corkwren;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const SyncKeys keys = fuzzKeys();
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const DecodedNoteFile note = decodeNoteFile(file, fuzzNoteId(), keys);
    if (!note.note)
        return 0;
    const QByteArray written = encodeNoteFile(*note.note, note.writer, keys, note.vector.value_or(VersionVector()));
    const DecodedNoteFile again = decodeNoteFile(written, fuzzNoteId(), keys);
    if (!again.note || contentHash(*again.note) != contentHash(*note.note) ||
        again.note->deleted != note.note->deleted || again.vector != note.vector)
        std::abort();
    return 0;
}
