// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/workspace/ClipboardReader.h"

#include "foundation/Async.h"
#include "platform/workspace/x11/XcbCalls.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace stillwick::workspace {

namespace {

// How long the owner may take over each step of its answer.
constexpr int kStepTimeout = 5000;

// xcb hands out replies and events as malloc'd memory, so they must go back through free, not
// delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Owns one connection to the display. xcb_connect gives back an object even when it fails, so ok()
// must be asked before use, and the destructor disconnects in either case.
class Connection {
public:
    Connection() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(m_connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    bool ok() const { return !xcb_connection_has_error(m_connection); }

private:
    xcb_connection_t* m_connection;
};

// The next event that `wanted` accepts, others dropped; null once `timeout`
// milliseconds have gone by or the connection broke.
template <typename Wanted> Reply<xcb_generic_event_t> waitFor(xcb_connection_t* c, const Wanted& wanted)
{
    // One clock covers the whole wait, so dropped events don't lengthen it: when one arrives after
    // 1200 ms, the next poll gets the remaining 3800 ms.
    QElapsedTimer clock;
    clock.start();
    // Requests may still sit in xcb's buffer; unsent, they would get no answer while poll sleeps.
    xcb_flush(c);
    for (;;) {
        // The queue is emptied before poll: an event that xcb read along with an earlier reply no
        // longer makes the socket readable, and poll would sleep on it.
        while (xcb_generic_event_t* next = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> event(next);
            if (wanted(*event))
                return event;
        }
        const qint64 left = kStepTimeout - clock.elapsed();
        if (xcb_connection_has_error(c) || left <= 0)
            return nullptr;
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&descriptor, 1, int(left));
    }
}

// Asks for the clipboard through a window of its own. Its conversions share that window and one
// property, so they must run one after another, and the connection must work and outlive this
// object.
class Request {
public:
    Request(xcb_connection_t* c, qint64 maxBytes) : m_c(c), m_maxBytes(maxBytes)
    {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        m_window = xcb_generate_id(c);
        // The owner's pieces are announced by property changes, so the window must listen for them
        // before the first conversion.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_clipboard = x11::internAtom(c, "CLIPBOARD");
        m_incr = x11::internAtom(c, "INCR");
        m_property = x11::internAtom(c, "STILLWICK_CLIPBOARD");
    }
    ~Request() { xcb_destroy_window(m_c, m_window); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool hasOwner() const
    {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // The clipboard's data in `target`; nothing when its owner refuses it or
    // does not answer.
    std::optional<QByteArray> convert(xcb_atom_t target)
    {
        // What an earlier conversion left unread must not pass for this one's answer.
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        const Reply<xcb_generic_event_t> notified = waitFor(m_c, [&](const xcb_generic_event_t& event) {
            // The mask drops the top bit, which marks events sent by another client, as the
            // owner's answer is.
            if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return notify.requestor == m_window && notify.selection == m_clipboard;
        });
        if (!notified)
            return std::nullopt;
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(*notified);
        // No property means the owner refused; another target means a late answer to an earlier
        // request.
        if (notify.property == XCB_ATOM_NONE || notify.target != target)
            return std::nullopt;
        xcb_atom_t type = XCB_ATOM_NONE;
        std::optional<QByteArray> data = take(&type);
        if (!data || type != m_incr)
            return data;
        // Too large for one property: the owner sends it in pieces, each
        // once the one before has been taken, and an empty one at the end.
        // Taking the INCR property (deleting it) asked for the first.
        QByteArray whole;
        // Each piece gets a fresh timeout. The INCR property's own new-value event came before the
        // selection event and was dropped in that wait, so it isn't taken for a piece.
        for (;;) {
            const Reply<xcb_generic_event_t> changed = waitFor(m_c, [&](const xcb_generic_event_t& event) {
                if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                return property.window == m_window && property.atom == m_property
                    && property.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!changed)
                return std::nullopt;
            const std::optional<QByteArray> piece = take(&type);
            if (!piece)
                return std::nullopt;
            if (piece->isEmpty())
                return whole;
            if (whole.size() + piece->size() > m_maxBytes)
                return std::nullopt;
            whole.append(*piece);
        }
    }

    xcb_connection_t* connection() const { return m_c; }

private:
    // Reads and deletes the property the owner wrote.
    std::optional<QByteArray> take(xcb_atom_t* type)
    {
        // The length counts 4-byte units, and one more than the limit needs is asked for: with
        // 65536 bytes that is 16385 units or 65540 bytes, so a slight excess shows in the length
        // and a larger one in bytes_after. The cap keeps the byte count within an int.
        const std::uint32_t longs = std::uint32_t(std::min<qint64>(m_maxBytes / 4 + 1, 0x1fffffff));
        // The 1 asks for deletion after reading, which tells the owner to send the next piece; the
        // server deletes only when nothing is left over.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
        if (!reply || reply->bytes_after > 0)
            return std::nullopt;
        *type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        if (length > m_maxBytes)
            return std::nullopt;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }

    xcb_connection_t* m_c;
    qint64 m_maxBytes;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
};

std::optional<ClipboardData> read(const QList<QByteArray>& formats, qint64 maxBytes)
{
    // Declared before the request, so the window is destroyed while the connection is still open.
    Connection connection;
    if (!connection.ok())
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    // A small limit must not keep the list of targets from being read: with maxBytes 1000 the
    // request takes up to 65536 bytes, and a text of 2000 is refused by the check below.
    Request request(c, std::max<qint64>(maxBytes, 64 * 1024));
    if (!request.hasOwner())
        return std::nullopt;
    const std::optional<QByteArray> offered = request.convert(x11::internAtom(c, "TARGETS"));
    if (!offered)
        return std::nullopt;
    std::vector<xcb_atom_t> targets(std::size_t(offered->size()) / sizeof(xcb_atom_t));
    std::memcpy(targets.data(), offered->constData(), targets.size() * sizeof(xcb_atom_t));
    // The caller's order decides, not the owner's. Once a format is offered its result is final: a
    // failure doesn't lead on to the next.
    for (const QByteArray& format : formats) {
        const xcb_atom_t target = x11::internAtom(c, format);
        if (target == XCB_ATOM_NONE || std::find(targets.begin(), targets.end(), target) == targets.end())
            continue;
        std::optional<QByteArray> bytes = request.convert(target);
        if (!bytes || bytes->size() > maxBytes)
            return std::nullopt;
        return ClipboardData{format, *std::move(bytes)};
    }
    return std::nullopt;
}

} // namespace

QFuture<std::optional<ClipboardData>> readClipboard(QList<QByteArray> formats, qint64 maxBytes)
{
    return runInBackground([formats = std::move(formats), maxBytes] { return read(formats, maxBytes); });
}

bool isClipboardElsewhere()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !QGuiApplication::clipboard()->ownsClipboard();
}

} // namespace stillwick::workspace
