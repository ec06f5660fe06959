// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ExceptionText.h"

#include "platform/AppError.h"

#include <new>

QString exceptionText(const std::exception_ptr& failure, const ExceptionWording& wording) {
    // Rethrowing the stored exception lets the catch clauses pick its text by type; std::bad_alloc
    // is caught before std::exception because it derives from it.
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.description();
    } catch (const std::bad_alloc& e) {
        return wording.outOfMemory ? *wording.outOfMemory : QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        // With no wording for an unknown kind, the original exception goes on to the caller
        // unchanged.
        if (!wording.unknown)
            throw;
        return *wording.unknown;
    }
}
