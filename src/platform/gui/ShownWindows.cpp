// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/ShownWindows.h"

#include <QGuiApplication>

#ifdef QUORNA_HAVE_XCB
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {
// The deleter for XCB replies: each reply is memory the caller must release with free(), so a
// Reply calls std::free on it when it goes out of scope.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Passes only_if_exists as 1, so an atom that no client has made yet is not created and comes back
// as XCB_ATOM_NONE. A failed request also gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A property's bytes, at most 64 KiB of them.
QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    // This lets callers pass an atom the lookup did not find without any round trip to the server.
    if (name == XCB_ATOM_NONE)
        return {};
    // The length is counted in 32-bit units (16384 × 4 = 65536 bytes), which is where the 64 KiB
    // limit comes from. Delete is 0, so the property is left in place.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 16384), nullptr));
    // A reply whose type is NONE means the window has no such property.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}
} // namespace
#endif

std::optional<QStringList> ShownWindowTitles() {
#ifdef QUORNA_HAVE_XCB
    // Only an X11 application has an XCB connection. Elsewhere the result is nullopt, which is
    // kept apart from an empty list of titles.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    // Only the first screen's root window is asked.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");

    // The window manager's list of application windows; without one, the root's children.
    std::vector<xcb_window_t> windows;
    const QByteArray listed = property(connection, screen->root, clientList, XCB_ATOM_WINDOW);
    if (!listed.isEmpty()) {
        // The property is a packed array of 32-bit window ids. The division drops any partial id
        // at the end.
        windows.resize(static_cast<std::size_t>(listed.size()) / sizeof(xcb_window_t));
        std::memcpy(windows.data(), listed.constData(), windows.size() * sizeof(xcb_window_t));
    } else {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    QStringList titles;
    for (const xcb_window_t window : windows) {
        // _NET_WM_NAME is read as UTF-8 first, then WM_NAME as Latin-1. A window with neither is
        // skipped, so there can be fewer titles than windows.
        const QByteArray name = property(connection, window, netName, utf8);
        if (!name.isEmpty())
            titles.append(QString::fromUtf8(name));
        else if (const QByteArray old = property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
                 !old.isEmpty())
            titles.append(QString::fromLatin1(old));
    }
    return titles;
#else
    return std::nullopt;
#endif
}
