// SPDX-FileCopyrightText: 2026 Ombrevale
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corkwren {

// The private Apache httpd with mod_dav that the "Apache" test fixture runs (apache/start.sh). A test
// registered with corkwren_use_apache() finds it through CORKWREN_APACHE_ENV. Tests share the server,
// so each one works in a folder of its own below url. The "Rclone" fixture (rclone/start.sh) writes the
// same file for rclone's WebDAV server, found through CORKWREN_RCLONE_ENV; it keeps no access log.
struct ApacheServer
{
    QUrl url;    // the WebDAV root, ending in "/", without user information
    QUrl tlsUrl; // the same over https, with a certificate of the server's own that nobody trusts
    QString user;
    QString password;
    QString dataFolder; // the folder behind url, owned by the server's user
    QString accessLog;

    static std::optional<ApacheServer> fromEnvironment(QString *error, const char *variable = "CORKWREN_APACHE_ENV");
};

} // namespace corkwren
