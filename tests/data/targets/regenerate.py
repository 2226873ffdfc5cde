#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the golden sync targets beside this script: plain/ and encrypted/, each a CorkWren folder with
info.json and the same five note files: a note, a conflict copy of it and a tombstone as a writer from
before version vectors left them, and a note and a tombstone that carry a version vector.

It follows the file format on its own, with Python's JSON writer and libsodium called directly, and
shares no code with the program, so that a mistake made the same way in the program's writer and
reader cannot pass the tests that read these files. The tests only read them; run this script only
when the format changes on purpose, and review the difference. The plain files come out the same on
every run; the encrypted ones get a new salt and new nonces each time.
"""

import base64
import ctypes
import ctypes.util
import json
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

DEVICE_A = "0190a000-0000-7000-8000-00000000000a"
DEVICE_B = "0190a000-0000-7000-8000-00000000000b"
NOTE = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b"

# The same notes are in the tests' table of expected notes.
NOTES = [
    {"id": NOTE, "body": 'Milk, "eggs" & \\ butter\nand \u00e9clairs \U0001F370\tthen/\u0001 done',
     "color": "pink", "conflictOf": "", "createdAt": 1734000000123, "updatedAt": 1734000999456,
     "rev": 17, "deleted": False, "deviceId": DEVICE_A},
    {"id": "0190a1b2-c3d5-7000-8000-000000000002", "body": "Milk and cream", "color": "pink",
     "conflictOf": NOTE, "createdAt": 1734001000000, "updatedAt": 1734000999999, "rev": 1,
     "deleted": False, "deviceId": DEVICE_B},
    # A tombstone's content is empty but for its colour.
    {"id": "0190a1b2-c3d6-7000-8000-000000000003", "body": "", "color": "green", "conflictOf": "",
     "createdAt": 1733000000000, "updatedAt": 1734002000000, "rev": 5, "deleted": True,
     "deviceId": DEVICE_A},
    # Both devices wrote this one: A twice, then B on top of it.
    {"id": "0190a1b2-c3d7-7000-8000-000000000004", "body": "Call the plumber\nbefore Friday", "color": "blue",
     "conflictOf": "", "createdAt": 1734003000000, "updatedAt": 1734003500000, "rev": 4, "deleted": False,
     "deviceId": DEVICE_B, "versionVector": {DEVICE_A: 2, DEVICE_B: 1}},
    # The vector stays in a tombstone.
    {"id": "0190a1b2-c3d8-7000-8000-000000000005", "body": "", "color": "purple", "conflictOf": "",
     "createdAt": 1734004000000, "updatedAt": 1734004900000, "rev": 9, "deleted": True,
     "deviceId": DEVICE_A, "versionVector": {DEVICE_A: 3, DEVICE_B: 7}},
]

KEY_ID = "0190a000-0000-7000-8000-0000000000c1"
PASSWORD = "golden password"
OPS, MEM = 1, 8192  # the lowest cost a reader accepts, so that the tests unlock the target at once

NOTE_LABEL = b"corkwren-note-v1"
KEY_LABEL = b"corkwren-key-v1|"
ARGON2ID13 = 2


def dump(value, indented=True):
    # The program writes members sorted, indented by four spaces, text as UTF-8, and ends with a newline.
    if indented:
        return (json.dumps(value, indent=4, sort_keys=True, ensure_ascii=False) + "\n").encode("utf-8")
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode("utf-8")


class Sodium:
    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
        if self.lib.sodium_init() < 0:
            raise SystemExit("libsodium did not start")

    def random(self, length):
        buffer = ctypes.create_string_buffer(length)
        self.lib.randombytes_buf(buffer, ctypes.c_size_t(length))
        return buffer.raw

    def derive(self, password, salt):
        out = ctypes.create_string_buffer(32)
        secret = password.encode("utf-8")
        if self.lib.crypto_pwhash(out, ctypes.c_ulonglong(32), secret, ctypes.c_ulonglong(len(secret)), salt,
                                  ctypes.c_ulonglong(OPS), ctypes.c_size_t(MEM), ctypes.c_int(ARGON2ID13)) != 0:
            raise SystemExit("password hash failed")
        return out.raw

    def seal(self, key, plaintext, aad, nonce):
        out = ctypes.create_string_buffer(len(plaintext) + 16)
        written = ctypes.c_ulonglong(0)
        if self.lib.crypto_aead_xchacha20poly1305_ietf_encrypt(
                out, ctypes.byref(written), plaintext, ctypes.c_ulonglong(len(plaintext)), aad,
                ctypes.c_ulonglong(len(aad)), None, nonce, key) != 0:
            raise SystemExit("seal failed")
        return out.raw[:written.value]


def note_aad(note):
    fields = [note["id"], str(note["createdAt"]), str(note["updatedAt"]), "1" if note["deleted"] else "0",
              str(note["rev"]), note["deviceId"]]
    return NOTE_LABEL + b"".join(b"|" + field.encode("utf-8") for field in fields)


def note_file(note, sealer=None):
    file = {"v": 1, "id": note["id"], "createdAt": note["createdAt"], "updatedAt": note["updatedAt"],
            "deleted": note["deleted"], "rev": note["rev"], "deviceId": note["deviceId"]}
    content = {"body": note["body"], "color": note["color"], "conflictOf": note["conflictOf"]}
    if "versionVector" in note:
        content["versionVector"] = note["versionVector"]
    if sealer is None:
        file["content"] = content
    else:
        sodium, key = sealer
        nonce = sodium.random(24)
        sealed = nonce + sodium.seal(key, dump(content, indented=False), note_aad(note), nonce)
        file["keyId"] = KEY_ID
        file["sealed"] = base64.b64encode(sealed).decode("ascii")
    return dump(file)


def write_target(name, info, sealer=None):
    root = os.path.join(HERE, name)
    shutil.rmtree(root, ignore_errors=True)
    notes = os.path.join(root, "CorkWren", "notes")
    os.makedirs(notes)
    with open(os.path.join(root, "CorkWren", "info.json"), "wb") as out:
        out.write(dump(info))
    for note in NOTES:
        with open(os.path.join(notes, note["id"] + ".json"), "wb") as out:
            out.write(note_file(note, sealer))


def main():
    write_target("plain", {"format": 1, "encryption": {"enabled": False}})

    sodium = Sodium()
    data_key = sodium.random(32)
    salt = sodium.random(16)
    nonce = sodium.random(24)
    wrapped = sodium.seal(sodium.derive(PASSWORD, salt), data_key, KEY_LABEL + KEY_ID.encode("ascii"), nonce)
    key = {"id": KEY_ID, "kdf": "argon2id13", "ops": OPS, "mem": MEM, "salt": base64.b64encode(salt).decode(),
           "nonce": base64.b64encode(nonce).decode(), "data": base64.b64encode(wrapped).decode()}
    write_target("encrypted", {"format": 1, "encryption": {"enabled": True, "activeKeyId": KEY_ID, "keys": [key]}},
                 (sodium, data_key))


if __name__ == "__main__":
    main()
