// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace corkwren {

struct PassContext;

// This device's record on the target: who it is, and the pass it last completed there. Each record
// carries the database's instance value and a pass number and id of its own, which the ledger
// remembers (devicePasses), so that a record this database did not write shows that another one
// writes under the same device id.

// Whether this database is the only one that writes under its device id; one that is not takes a new
// id here (pass.deviceId and the report say so), before anything is written. False stops the pass.
bool checkIdentity(PassContext &pass);

// Reads the host names of the devices whose conflict copies this pass brought, each once, from their
// records. False only when the store failed.
[[nodiscard]] bool learnDeviceNames(PassContext &pass);

// Writes the record of a completed pass, with this computer's host name (sealed where the notes are).
// False only when the store failed; whether the record reached the target is not the pass's concern.
[[nodiscard]] bool writeDeviceRecord(PassContext &pass);

} // namespace corkwren
