// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

// The floor of telling whether any file of a folder changed: every name read and its status taken, with
// nothing but system calls around them. Answers the number of plain files that do not start with a dot.
inline int plainFilesIn(const QByteArray &folder)
{
    int files = 0;
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return -1;
    while (const dirent *entry = readdir(dir)) {
        struct stat st;
        if (entry->d_name[0] != '.' && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ++files;
    }
    closedir(dir);
    return files;
}
