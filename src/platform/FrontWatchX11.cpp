// The front watch on X11. Any client may restack, iconify or change the state of any window, so
// the station listens: to the window manager's WM_STATE and _NET_WM_STATE on its window
// (minimised, full screen, above others), and to VisibilityNotify, which the server sends when
// another window comes to lie over it, whoever mapped or stacked that window. The answer goes
// through the window manager as a pager's would, which it obeys; windows no window manager stacks
// (override-redirect) are put under the station directly.

#include "platform/FrontWatchNative.h"

#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qv::native {
namespace {

// Owns an xcb reply and frees it with std::free, since xcb allocates its replies with malloc;
// every reply read below goes through it, so no early return leaks one.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A failed request gives a null reply and so an empty owner; callers test it against nullptr
// before reading any field.
template <typename T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// These follow the ICCCM and EWMH: 3 is the iconic value of WM_STATE, 1 adds a state in a
// _NET_WM_STATE message, and 2 marks a request as coming from a pager, which window managers obey
// rather than treat as a focus-stealing client.
constexpr std::uint32_t WmStateIconic = 3;
constexpr std::uint32_t NetWmStateAdd = 1;
constexpr std::uint32_t SourcePager = 2;

// All atoms start as NONE. FrontFilter keeps a copy of them, so they must be read before it is
// made.
struct Atoms {
    xcb_atom_t WmState = XCB_ATOM_NONE;
    xcb_atom_t NetWmState = XCB_ATOM_NONE;
    xcb_atom_t FullScreen = XCB_ATOM_NONE;
    xcb_atom_t Above = XCB_ATOM_NONE;
    xcb_atom_t Hidden = XCB_ATOM_NONE;
    xcb_atom_t ActiveWindow = XCB_ATOM_NONE;
};

// Qt keeps one connection for the program's whole run: the atoms are asked for once.
const Atoms& KnownAtoms(xcb_connection_t* connection) {
    // A function-local static is built on the first call only; the connection passed to any later
    // call is not used.
    static const Atoms atoms{Atom(connection, "WM_STATE"),
                             Atom(connection, "_NET_WM_STATE"),
                             Atom(connection, "_NET_WM_STATE_FULLSCREEN"),
                             Atom(connection, "_NET_WM_STATE_ABOVE"),
                             Atom(connection, "_NET_WM_STATE_HIDDEN"),
                             Atom(connection, "_NET_ACTIVE_WINDOW")};
    return atoms;
}

// Asks for at most 64 units of 32 bits. A failed request or any reply not in 32-bit format gives
// an empty list. The value length is in bytes: WM_STATE with two values gives 8 bytes, so two
// entries.
std::vector<std::uint32_t> Property(xcb_connection_t* connection, xcb_window_t window,
                                    xcb_atom_t name, xcb_atom_t type) {
    auto reply = Own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 64), nullptr));
    if (reply == nullptr || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The child of the root that holds the window: the window manager's frame, or the window itself.
xcb_window_t TopLevel(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
    // Climbs parent by parent until the parent is the root. A client inside a frame inside the
    // root returns the frame. A failed query returns the window reached so far, so the loop always
    // ends.
    while (true) {
        auto tree =
            Own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (tree == nullptr || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

// Our dialogs, menus and tool tips lie over the station by right.
std::vector<xcb_window_t> OurTopLevels(xcb_connection_t* connection, xcb_window_t root) {
    // Only visible windows with a native handle count. The station's own window is among them,
    // which also keeps it out of the list of windows above it.
    std::vector<xcb_window_t> ours;
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() != nullptr && window->isVisible())
            ours.push_back(TopLevel(connection, root, static_cast<xcb_window_t>(window->winId())));
    return ours;
}

// Each right and bottom edge adds the border twice, once for each side. The tests are strict, so
// windows that only touch do not overlap: a at x 0, width 100, no border, ends at 100, and b at x
// 100 fails 100 < 100.
bool Overlap(const xcb_get_geometry_reply_t& a, const xcb_get_geometry_reply_t& b) {
    const int aRight = a.x + a.width + 2 * a.border_width;
    const int aBottom = a.y + a.height + 2 * a.border_width;
    const int bRight = b.x + b.width + 2 * b.border_width;
    const int bBottom = b.y + b.height + 2 * b.border_width;
    return a.x < bRight && b.x < aRight && a.y < bBottom && b.y < aBottom;
}

struct Cover {
    xcb_window_t Window = XCB_WINDOW_NONE;
    bool Unmanaged = false; // override-redirect: no window manager stacks it
};

// Other programs' visible windows stacked above the station and overlapping it.
std::vector<Cover> ForeignCovers(xcb_connection_t* connection, xcb_window_t root,
                                 xcb_window_t top) {
    auto own = Own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr));
    auto tree = Own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (own == nullptr || tree == nullptr)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    const xcb_window_t* last = first + xcb_query_tree_children_length(tree.get());
    // The root's children come in stacking order, bottom first, so those after `top` lie above it.
    // If `top` is not among them, `at` equals `last` and no window counts as above.
    const xcb_window_t* at = std::find(first, last, top);
    const std::vector<xcb_window_t> ours = OurTopLevels(connection, root);
    std::vector<xcb_window_t> above;
    for (const xcb_window_t* child = at == last ? last : at + 1; child != last; ++child)
        if (std::find(ours.begin(), ours.end(), *child) == ours.end())
            above.push_back(*child);
    // All the questions go out before the first answer is read.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (const xcb_window_t window : above) {
        attributeCookies.push_back(xcb_get_window_attributes(connection, window));
        geometryCookies.push_back(xcb_get_geometry(connection, window));
    }
    std::vector<Cover> covers;
    for (size_t i = 0; i < above.size(); ++i) {
        auto attributes =
            Own(xcb_get_window_attributes_reply(connection, attributeCookies[i], nullptr));
        auto geometry = Own(xcb_get_geometry_reply(connection, geometryCookies[i], nullptr));
        // Skips windows whose reply failed, unmapped windows, input-only windows that draw
        // nothing, and windows that miss the station. Children of the root all have root
        // coordinates, so their geometries compare directly.
        if (attributes == nullptr || geometry == nullptr ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || !Overlap(*own, *geometry))
            continue;
        // Overlap of rectangles only: a window that is shaped or transparent still counts as a
        // cover.
        covers.push_back({above[i], attributes->override_redirect != 0});
    }
    return covers;
}

// EWMH requests are client messages sent to the root with both substructure masks, which is where
// the window manager listens. Propagation is off, so only the root receives the message.
void SendToWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection, 0, RootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Installed application-wide, it sees every X event. It calls `changed` only for map, unmap,
// visibility and the two state properties of the one watched window.
class FrontFilter final : public QAbstractNativeEventFilter {
public:
    FrontFilter(xcb_window_t window, const Atoms& atoms, std::function<void()> changed)
        : window_(window), atoms_(atoms), changed_(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" &&
            Concerns(static_cast<const xcb_generic_event_t*>(message)))
            changed_();
        return false; // Qt sees every event too
    }

private:
    [[nodiscard]] bool Concerns(const xcb_generic_event_t* event) const {
        // The mask strips the bit the server sets on events sent by other clients, so sent events
        // are matched like real ones.
        switch (event->response_type & 0x7f) {
        case XCB_VISIBILITY_NOTIFY:
            return reinterpret_cast<const xcb_visibility_notify_event_t*>(event)->window == window_;
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window_;
        case XCB_UNMAP_NOTIFY:
            return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window_;
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            return property->window == window_ &&
                   (property->atom == atoms_.WmState || property->atom == atoms_.NetWmState);
        }
        default:
            return false;
        }
    }

    xcb_window_t window_;
    Atoms atoms_;
    std::function<void()> changed_;
};

// At most one watch exists at a time: WatchFront replaces it and UnwatchFront clears it.
std::unique_ptr<FrontFilter> filter;

} // namespace

// Clearing first means a second Start never leaves an earlier filter installed.
bool WatchFront(WId id, std::function<void()> changed) {
    UnwatchFront();
    xcb_connection_t* connection = QtConnection();
    if (connection == nullptr)
        return false;
    const auto window = static_cast<xcb_window_t>(id);
    auto attributes = Own(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (attributes == nullptr)
        return false;
    // Qt asks for no visibility events of its own; they are added to what it asks for.
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE |
                               XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The event mask is replaced as a whole, so Qt's own mask is read and widened rather than
    // overwritten.
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    filter = std::make_unique<FrontFilter>(window, KnownAtoms(connection), std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
    return true;
}

void UnwatchFront() {
    if (filter == nullptr)
        return;
    // The filter is removed before it is destroyed, so Qt never keeps a pointer to a deleted
    // filter.
    QCoreApplication::instance()->removeNativeEventFilter(filter.get());
    filter.reset();
}

FrontState ReadFrontState(WId id) {
    xcb_connection_t* connection = QtConnection();
    if (connection == nullptr)
        return {};
    const Atoms& atoms = KnownAtoms(connection);
    const auto window = static_cast<xcb_window_t>(id);
    const std::vector<std::uint32_t> wmState =
        Property(connection, window, atoms.WmState, atoms.WmState);
    const std::vector<std::uint32_t> netState =
        Property(connection, window, atoms.NetWmState, XCB_ATOM_ATOM);
    const auto has = [&](xcb_atom_t atom) {
        return std::find(netState.begin(), netState.end(), atom) != netState.end();
    };
    FrontState state;
    // Either the ICCCM iconic state, in the first word of WM_STATE, or the EWMH hidden state
    // counts as minimised.
    state.Minimised = (!wmState.empty() && wmState[0] == WmStateIconic) || has(atoms.Hidden);
    state.FullScreen = has(atoms.FullScreen);
    state.OnTop = has(atoms.Above);
    const xcb_window_t root = RootWindow(connection);
    // A minimised window is not checked for covers at all, which spares the tree and geometry
    // queries.
    state.Covered = !state.Minimised &&
                    !ForeignCovers(connection, root, TopLevel(connection, root, window)).empty();
    return state;
}

void RestoreFront(WId id, bool onTop, bool fullScreen) {
    xcb_connection_t* connection = QtConnection();
    if (connection == nullptr)
        return;
    const Atoms& atoms = KnownAtoms(connection);
    const auto window = static_cast<xcb_window_t>(id);
    xcb_map_window(connection, window); // an iconified window asks to be shown again so
    // The message data is action, first property, second property (none), and source.
    if (fullScreen)
        SendToWindowManager(connection, window, atoms.NetWmState,
                            {NetWmStateAdd, atoms.FullScreen, 0, SourcePager, 0});
    if (onTop)
        SendToWindowManager(connection, window, atoms.NetWmState,
                            {NetWmStateAdd, atoms.Above, 0, SourcePager, 0});
    // Activation carries the pager source and no timestamp, so the window manager raises and
    // focuses the window without comparing times.
    SendToWindowManager(connection, window, atoms.ActiveWindow,
                        {SourcePager, XCB_CURRENT_TIME, 0, 0, 0});
    const xcb_window_t root = RootWindow(connection);
    const xcb_window_t top = TopLevel(connection, root, window);
    // Managed covers are left to the window manager, which has just been asked to activate the
    // station. Only override-redirect windows, which it never stacks, are moved here.
    for (const Cover& cover : ForeignCovers(connection, root, top)) {
        if (!cover.Unmanaged)
            continue;
        // With a sibling and stack mode Below, the cover goes directly under the station's
        // top-level, not to the bottom of the stack.
        const std::array<std::uint32_t, 2> below{top, XCB_STACK_MODE_BELOW};
        xcb_configure_window(connection, cover.Window,
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             below.data());
    }
    // No reply is awaited, so the requests are flushed here to reach the server at once.
    xcb_flush(connection);
}

} // namespace qv::native
