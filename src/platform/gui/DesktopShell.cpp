// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/DesktopShell.h"

#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <QDesktopServices>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
extern char** environ;
#endif

namespace {
QString cannotOpen(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot open \"%1\": %2").arg(path, reason);
}
} // namespace

bool DesktopShell::openPath(const QString& path) {
    return QDesktopServices::openUrl(NativePath::fileUrl(path));
}

bool DesktopShell::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

QString DesktopShell::openerMissing(const QString& path) {
    return cannotOpen(path, QStringLiteral("no program to open files with is installed (xdg-open was not "
                                           "found; it comes with the package xdg-utils)."));
}

QString DesktopShell::openerFailure(const QString& path, int exitCode) {
    switch (exitCode) {
    case 2:
        return cannotOpen(path, QStringLiteral("the file does not exist."));
    case 3:
        return cannotOpen(path, QStringLiteral("no program is set up to open this kind of file."));
    case 4:
        return cannotOpen(path,
                          QStringLiteral("the program set up for this kind of file could not open it."));
    default:
        return cannotOpen(path, QStringLiteral("xdg-open ended with exit code %1.").arg(exitCode));
    }
}

void DesktopShell::openFile(const QString& path, OpenFailed failed, Opened opened) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt starts xdg-open detached and so counts a launch as done even when
    // xdg-open then finds no program; run it here and watch how it ends.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        failed(openerMissing(path));
        return;
    }
    auto* process = new QProcess;
    process->setProgram(opener);
    // The path is one argument, never taken for an option. A name that is not
    // UTF-8 goes as a file: URL, whose percent-encoded bytes xdg-open decodes:
    // QProcess would hand its bytes on as U+FFFD.
    QString argument = path;
    if (NativePath::carriesBytes(path))
        argument = QString::fromLatin1(NativePath::fileUrl(path).toEncoded());
    else if (path.startsWith(QLatin1Char('-')))
        argument = QStringLiteral("./") + path;
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    // No pipes: an editor that xdg-open runs in its place inherits them and
    // would lose its output when this program ends.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, path, failed, opened](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit)
                             failed(cannotOpen(path, QStringLiteral("xdg-open stopped unexpectedly.")));
                         else if (exitCode != 0)
                             failed(openerFailure(path, exitCode));
                         else if (opened)
                             opened();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, path, failed](QProcess::ProcessError error) {
                         // Every other error is followed by finished().
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         failed(cannotOpen(path, process->errorString() + QLatin1Char('.')));
                     });
    // Not parented and not deleted at exit: that would kill an opener still at work.
    process->start();
#else
    if (!openPath(path))
        failed(cannotOpen(path, QStringLiteral("no program could be started to open it.")));
    else if (opened)
        opened();
#endif
}

void DesktopShell::startProgram(const QString& program, const QStringList& arguments, StartFailed failed) {
#ifdef Q_OS_UNIX
    // Not QProcess: it would hand the bytes of a name that are not UTF-8 on as U+FFFD.
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    bytes.push_back(NativePath::toBytes(program));
    for (const QString& argument : arguments)
        bytes.push_back(NativePath::toBytes(argument));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int error = ::posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        failed(systemReason(error));
        return;
    }
    // Nothing to read from this program's input.
    error = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // glibc reports a program that cannot be run (missing, not executable) here, not only by its exit.
    if (error == 0)
        error = ::posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        failed(systemReason(error));
        return;
    }
    // Reaped when it ends, however long that is, so no finished editor stays a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
#else
    if (!QProcess::startDetached(program, arguments))
        failed(QStringLiteral("the program was not found or could not be started"));
#endif
}
