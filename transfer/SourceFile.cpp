// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/SourceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corkwren {

namespace {

// Reads files as bounded byte arrays, turns bytes into text, and walks folder trees to find the
// files worth reading. A reader calls readSourceFile first, which opens through openPlainFile, and
// hands the bytes to decodeText; both return nothing and set *error when they refuse. walkFolder
// opens no file itself: FolderWalk passes the paths it finds to visit and puts the problems it
// meets into the caller's ImportResult, so one bad entry does not end the walk.
QString said(const char *text)
{
    return QCoreApplication::translate("NoteImport", text);
}

// The folder given to walkFolder has depth 0 and a folder at depth 32 is still read; its
// subfolders, at depth 33, are reported instead. This bounds the recursion of walk.
constexpr int deepestFolder = 32;

// Opens the file for reading only, if it is a plain file. Where the system allows it, the kind of file is
// told from the file opened, not from its name looked at before: a pipe put in its place meanwhile
// would keep the open waiting for a writer that never comes.
bool openPlainFile(QFile &file, const QString &path, QString *error)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file cannot be opened: %1")).arg(qt_error_string(errno));
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "This is not a plain file."));
        return false;
    }
    // Reads of a plain file never wait; the flag only kept the open from it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle hands the descriptor to the QFile, which closes it from here on. If this
    // open fails the descriptor still belongs to this function, hence the close below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file cannot be opened: %1")).arg(file.errorString());
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile()) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "This is not a plain file."));
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file cannot be opened: %1")).arg(file.errorString());
        return false;
    }
    return true;
#endif
}

} // namespace

std::optional<QByteArray> readSourceFile(const QString &path, qint64 cap, QString *error)
{
    const QFileInfo info(path);
    // isSymLink looks at the link and exists at its target, so both together mean a target that
    // cannot be reached. Tested before the open, which would give only the system's general
    // message.
    if (info.isSymLink() && !info.exists()) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "This link leads nowhere, or round in a circle."));
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "This is a folder, not a file."));
        return std::nullopt;
    }
    QFile file;
    if (!openPlainFile(file, path, error))
        return std::nullopt;
    const QString tooLarge = said(QT_TRANSLATE_NOOP("NoteImport", "The file is larger than %1, more than it can "
                                                                  "hold as notes."))
                                 .arg(QLocale().formattedDataSize(cap));
    // Refuses a large file before any of it is read. The size is only what the system reports now,
    // so the bytes really read are counted again after the loop.
    if (file.size() > cap) {
        *error = tooLarge;
        return std::nullopt;
    }
    // In pieces, and one byte beyond the cap at most: a file that grows while it is read is never taken
    // whole either.
    QByteArray bytes;
    constexpr qint64 piece = 64 * 1024;
    // With a cap of 65536 the first read asks for 65536 bytes and the second for 1. If that one
    // byte arrives, the size is 65537, the loop ends and the file is refused; if not, the file has
    // exactly the cap and is taken.
    while (bytes.size() <= cap) {
        const QByteArray more = file.read(std::min(piece, cap + 1 - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    // read returns an empty array at the end of the file and on a failure alike; the error state
    // tells them apart, so that half a file is not passed on as a whole one.
    if (file.error() != QFileDevice::NoError) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file cannot be read: %1")).arg(file.errorString());
        return std::nullopt;
    }
    if (bytes.size() > cap) {
        *error = tooLarge;
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> decodeText(const QByteArray &bytes, QString *error)
{
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    }
    const QByteArrayView content = QByteArrayView(bytes).sliced(skip);
    // Zero bytes are looked for here in UTF-8 only: in UTF-16 a plain letter such as "A" has one
    // as half of its code unit. UTF-16 text is searched for U+0000 after decoding instead.
    if (encoding == QStringDecoder::Utf8 && content.contains('\0')) {
        *error = said(QT_TRANSLATE_NOOP("NoteImport", "The file holds binary data, not text."));
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end count as an error, where the decoder would
    // otherwise keep it for a next call. hasError has a meaning only after decode.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(content);
    if (decoder.hasError() || (encoding != QStringDecoder::Utf8 && text.contains(QChar(0)))) {
        *error = encoding == QStringDecoder::Utf8
                     ? said(QT_TRANSLATE_NOOP("NoteImport", "The file is not UTF-8 text (it may be binary data, or "
                                                            "text in an older encoding)."))
                     : said(QT_TRANSLATE_NOOP("NoteImport", "The file holds binary data, not text."));
        return std::nullopt;
    }
    return text;
}

namespace {

// The state of one walk, shared by all levels of its recursion. The references point to what the
// caller of walkFolder holds, so the object must not outlive that call, and walkFolder fills the
// members by position: their order matters.
struct FolderWalk
{
    const std::function<bool(const QString &)> &accept;
    const std::function<void(const QString &)> &visit;
    ImportResult &result;
    int maxFiles;
    int files = 0;
    bool stopped = false;
    // Canonical paths of the folders entered so far, the starting one included. Nothing is taken
    // out again, so a folder reached by two ways is read once.
    QSet<QString> folders;

    void walk(const QString &path, int depth)
    {
        const QDir dir(path);
        if (!dir.isReadable()) {
            result.fail(path, said(QT_TRANSLATE_NOOP("NoteImport", "This folder cannot be read.")));
            return;
        }
        // Without the System flag Qt leaves out pipes, devices and links that lead nowhere, and
        // they could not be reported below. Hidden entries stay out because the Hidden flag is not
        // given.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        QList<QFileInfo> subfolders;
        for (const QFileInfo &entry : entries) {
            if (stopped)
                return;
            const QString entryPath = entry.filePath();
            if (entry.isSymLink() && !entry.exists()) {
                result.fail(entryPath,
                            said(QT_TRANSLATE_NOOP("NoteImport", "This link leads nowhere, or round in a circle.")));
            } else if (entry.isDir()) {
                subfolders.append(entry);
            } else if (accept(entry.fileName())) {
                if (!entry.isFile()) {
                    result.fail(entryPath, said(QT_TRANSLATE_NOOP("NoteImport", "This is not a plain file.")));
                    continue;
                }
                // With maxFiles at 2, the third accepted file raises the count to 3, is not
                // visited, and stops the walk at every level; a tree with exactly 2 gives no
                // problem.
                if (++files > maxFiles) {
                    result.fail(path, said(QT_TRANSLATE_NOOP("NoteImport", "Only the first %1 files were read."))
                                          .arg(QLocale().toString(maxFiles)));
                    stopped = true;
                    return;
                }
                visit(entryPath);
            }
        }
        for (const QFileInfo &sub : std::as_const(subfolders)) {
            if (stopped)
                return;
            // Links are resolved here, so a link "a/loop" that leads to "a" gives the path of "a",
            // which is in the set already.
            const QString canonical = sub.canonicalFilePath();
            if (folders.contains(canonical)) {
                result.fail(sub.filePath(),
                            sub.isSymLink()
                                ? said(QT_TRANSLATE_NOOP("NoteImport", "This link leads back into a folder that is "
                                                                       "read already."))
                                : said(QT_TRANSLATE_NOOP("NoteImport", "This folder was read already, through a link "
                                                                       "to it.")));
            } else if (depth >= deepestFolder) {
                result.fail(sub.filePath(), said(QT_TRANSLATE_NOOP("NoteImport", "This folder lies too deep to be "
                                                                                 "read.")));
            } else {
                // Entered before the descent: a link further down that leads back here must find
                // the folder in the set.
                folders.insert(canonical);
                walk(sub.filePath(), depth + 1);
            }
        }
    }
};

} // namespace

void walkFolder(const QString &folder, const std::function<bool(const QString &name)> &accept,
                const std::function<void(const QString &path)> &visit, ImportResult &result, int maxFiles)
{
    FolderWalk walk{accept, visit, result, maxFiles, 0, false, {}};
    // The starting folder is not met as an entry of its parent, so it is put in by hand; otherwise
    // a link back to it would read the whole tree a second time.
    walk.folders.insert(QFileInfo(folder).canonicalFilePath());
    walk.walk(folder, 0);
}

} // namespace corkwren
