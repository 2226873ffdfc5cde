// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace corkwren {

class Database;

// One write that succeeds or fails as a whole: everything between construction and commit() is kept,
// and nothing is if the transaction ends without a commit (it is rolled back when it goes out of scope).
//
// The outermost transaction on a connection takes the write lock up front: a deferred transaction that
// has read a snapshot cannot wait for the other connection's writer and would fail with "database is
// locked" instead. One opened inside another is a savepoint of it: it still keeps all or nothing of
// itself, and the outer one commits whatever the inner ones kept. So a caller can put many writes into
// one commit (a batch of a sync pass), and each write keeps its own outcome.
class WriteTransaction
{
public:
    // Check isOpen() before writing: the transaction may not have begun (lastError says why).
    explicit WriteTransaction(Database &db);
    ~WriteTransaction();

    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool isOpen() const { return m_open; }
    explicit operator bool() const { return m_open; }

    // Keeps what was written. false when the transaction was not open or the commit failed; then
    // nothing of it is kept.
    [[nodiscard]] bool commit();
    // Takes back what was written; a transaction that is not open is left alone.
    void rollback();

private:
    Database &m_db;
    bool m_open = false;
};

// Writes every item in one transaction: all of them, or none when one write fails.
template<typename Items, typename Write>
bool writeEach(Database &db, const Items &items, Write write)
{
    if (items.begin() == items.end())
        return true;
    WriteTransaction transaction(db);
    if (!transaction)
        return false;
    for (const auto &item : items) {
        if (!write(item))
            return false;
    }
    return transaction.commit();
}

} // namespace corkwren
