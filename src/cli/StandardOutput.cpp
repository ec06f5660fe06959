// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StandardOutput.h"

#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <cerrno>
#include <cstdio>
#include <QtGlobal>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// 64 KiB: the stdio buffer's size and the size at which writeWhenFull() writes.
constexpr qsizetype kPiece = 1 << 16;
} // namespace

void printError(const QString& text) {
    std::fputs(NativePath::toBytes(text).constData(), stderr);
    std::fputc('\n', stderr);
}

bool standardOutputWantsColour() {
    // Any non-empty NO_COLOR, or TERM equal to dumb, turns colours off; off Unix they are always
    // off.
    if (!qEnvironmentVariableIsEmpty("NO_COLOR") || qEnvironmentVariable("TERM") == QLatin1String("dumb"))
        return false;
#ifdef Q_OS_UNIX
    return ::isatty(STDOUT_FILENO) == 1;
#else
    return false;
#endif
}

StandardOutput::StandardOutput() {
    // One static buffer for the process, set to full buffering, so stdio writes in large pieces.
    static char outputBuffer[kPiece];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
}

// Below a piece this only reports the state; at a piece or more the whole buffer is written.
bool StandardOutput::writeWhenFull() {
    return buffer_.size() < kPiece ? !failed_ : flush();
}

bool StandardOutput::flush() {
    if (failed_)
        return false;
    // Cleared so that a short write setting no errno is told as EIO.
    errno = 0;
    if (std::fwrite(buffer_.constData(), 1, static_cast<std::size_t>(buffer_.size()), stdout) ==
            static_cast<std::size_t>(buffer_.size()) &&
        std::fflush(stdout) == 0) {
        buffer_.clear();
        return true;
    }
    const int error = errno;
    printError(
        QStringLiteral("quorna-search: cannot write the output: %1").arg(systemReason(error ? error : EIO)));
    // Never cleared, so every later call returns false without writing or telling again.
    failed_ = true;
    return false;
}
