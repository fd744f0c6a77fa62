#include "app/instance.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {
namespace {

// xcb hands out replies allocated with malloc; whatever we read from one is copied out before
// the reply goes, so nothing here points into a freed reply.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

constexpr std::string_view kTitle = "Quelmo";
// Qt names the window class after the application name, which main() sets to this.
constexpr std::string_view kWindowClass = "quelmo";

// A top-level window's title is searched for as the user's own window system compares titles,
// without regard to case. The title we look for is plain ASCII, and no other character folds
// to one of its letters (the only non-ASCII characters that fold into ASCII are the Kelvin
// sign, the long s and the Turkish dotted capital I, which give k, s and i). So folding ASCII
// letters alone gives the same answer as full Unicode folding, and it works on the raw UTF-8
// or Latin-1 bytes, where every byte of a non-ASCII character is 0x80 or above.
bool SameTitle(std::string_view title) {
    if (title.size() != kTitle.size())
        return false;
    for (std::size_t i = 0; i < title.size(); ++i) {
        char a = title[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        char b = kTitle[i];
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Qt picks its display system from QT_QPA_PLATFORM ("xcb", "xcb:options", or a list
// "first;fallback"); unset or empty means its default, which is xcb on this platform.
bool QtWouldUseX11() {
    const char* env = std::getenv("QT_QPA_PLATFORM");
    if (env == nullptr)
        return true;
    std::string_view name(env);
    name = name.substr(0, name.find(';'));
    name = name.substr(0, name.find(':'));
    return name.empty() || name == "xcb";
}

enum Atom {
    kNetSupportingWmCheck,
    kNetClientList,
    kNetClientListStacking,
    kNetActiveWindow,
    kNetWmName,
    kUtf8String,
    kWmState,
    kAtomCount
};

constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "WM_STATE",
};

class XDisplay {
public:
    XDisplay() {
        conn_ = xcb_connect(nullptr, &screenNumber_);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screenNumber_ && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem == 0)
            return;
        root_ = it.data->root;
    }
    ~XDisplay() {
        if (conn_ != nullptr)
            xcb_disconnect(conn_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Usable() const { return conn_ != nullptr && root_ != XCB_WINDOW_NONE; }
    xcb_connection_t* Conn() const { return conn_; }
    xcb_window_t Root() const { return root_; }

    // Atoms nobody has created yet stay XCB_ATOM_NONE: no window can carry such a property,
    // and the search creates nothing on the server.
    void InternAtoms() {
        std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
        for (std::size_t i = 0; i < kAtomCount; ++i)
            cookies[i] = xcb_intern_atom(conn_, 1, static_cast<std::uint16_t>(kAtomNames[i].size()),
                                         kAtomNames[i].data());
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
            atoms_[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
    }
    xcb_atom_t operator[](Atom a) const { return atoms_[a]; }

private:
    xcb_connection_t* conn_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::array<xcb_atom_t, kAtomCount> atoms_{};
};

xcb_get_property_cookie_t AskProperty(const XDisplay& d, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t longs) {
    return xcb_get_property(d.Conn(), 0, w, property, type, 0, longs);
}

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    bool complete = true; // false when the value is longer than what was asked for
    std::string bytes;
};

// An absent property, a window that has gone away, or a property of another type than the
// one asked for all come back as nullopt.
std::optional<Property> TakeProperty(const XDisplay& d, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(d.Conn(), cookie, nullptr));
    if (!r || r->type == XCB_ATOM_NONE)
        return std::nullopt;
    Property p;
    p.type = r->type;
    p.format = r->format;
    p.complete = r->bytes_after == 0;
    const int len = xcb_get_property_value_length(r.get());
    if (len > 0)
        p.bytes.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(len));
    return p;
}

std::vector<std::uint32_t> Cardinals(const std::optional<Property>& p) {
    std::vector<std::uint32_t> v;
    if (!p || p->format != 32)
        return v;
    v.resize(p->bytes.size() / 4);
    if (!v.empty()) // memcpy may not be given the null data of an empty vector
        std::memcpy(v.data(), p->bytes.data(), v.size() * 4);
    return v;
}

// A window manager that follows EWMH names a child window of its own on the root, and that
// window names itself; a stale property left by a manager that has gone does not.
bool WindowManagerRuns(const XDisplay& d) {
    if (d[kNetSupportingWmCheck] == XCB_ATOM_NONE)
        return false;
    auto onRoot = Cardinals(
        TakeProperty(d, AskProperty(d, d.Root(), d[kNetSupportingWmCheck], XCB_ATOM_WINDOW, 1)));
    if (onRoot.size() != 1)
        return false;
    auto onChild = Cardinals(
        TakeProperty(d, AskProperty(d, onRoot[0], d[kNetSupportingWmCheck], XCB_ATOM_WINDOW, 1)));
    return onChild.size() == 1 && onChild[0] == onRoot[0];
}

// The window manager's list of its client windows, top of the stack first. It includes
// minimised clients, which are unmapped while they are minimised.
std::vector<xcb_window_t> ManagedWindows(const XDisplay& d) {
    for (Atom list : {kNetClientListStacking, kNetClientList}) {
        if (d[list] == XCB_ATOM_NONE)
            continue;
        auto ids =
            Cardinals(TakeProperty(d, AskProperty(d, d.Root(), d[list], XCB_ATOM_WINDOW, 65536)));
        if (!ids.empty())
            return {ids.rbegin(), ids.rend()}; // both lists run bottom to top
    }
    return {};
}

std::vector<xcb_window_t> Children(const XDisplay& d, xcb_query_tree_cookie_t cookie) {
    Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(d.Conn(), cookie, nullptr));
    if (!r)
        return {};
    const xcb_window_t* c = xcb_query_tree_children(r.get());
    const int n = xcb_query_tree_children_length(r.get());
    return {c, c + n}; // bottom to top
}

// Without a client list: the root's children and, for a manager that frames its clients,
// their children; of these the windows that are mapped or that a manager has taken care of
// (WM_STATE), top of the stack first. Unmapped helper windows (Qt keeps a few, one of them
// titled after the application) do not count.
std::vector<xcb_window_t> TopLevelWindows(const XDisplay& d) {
    std::vector<xcb_window_t> level1 = Children(d, xcb_query_tree(d.Conn(), d.Root()));
    std::vector<xcb_query_tree_cookie_t> treeCookies;
    treeCookies.reserve(level1.size());
    for (xcb_window_t w : level1)
        treeCookies.push_back(xcb_query_tree(d.Conn(), w));

    // Top to bottom, each top-level window before the windows inside it.
    std::vector<xcb_window_t> ordered;
    std::vector<std::vector<xcb_window_t>> inner(level1.size());
    for (std::size_t i = 0; i < level1.size(); ++i)
        inner[i] = Children(d, treeCookies[i]);
    for (std::size_t i = level1.size(); i-- > 0;) {
        ordered.push_back(level1[i]);
        ordered.insert(ordered.end(), inner[i].rbegin(), inner[i].rend());
    }

    std::vector<xcb_get_window_attributes_cookie_t> attrCookies;
    std::vector<xcb_get_property_cookie_t> stateCookies;
    attrCookies.reserve(ordered.size());
    stateCookies.reserve(ordered.size());
    const bool haveWmState = d[kWmState] != XCB_ATOM_NONE;
    for (xcb_window_t w : ordered) {
        attrCookies.push_back(xcb_get_window_attributes(d.Conn(), w));
        if (haveWmState)
            stateCookies.push_back(AskProperty(d, w, d[kWmState], d[kWmState], 0));
    }
    std::vector<xcb_window_t> result;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attr(
            xcb_get_window_attributes_reply(d.Conn(), attrCookies[i], nullptr));
        const bool mapped = attr && attr->map_state != XCB_MAP_STATE_UNMAPPED;
        const bool managed = haveWmState && TakeProperty(d, stateCookies[i]).has_value();
        if (mapped || managed)
            result.push_back(ordered[i]);
    }
    return result;
}

// The title a window manager would show: _NET_WM_NAME when set, else WM_NAME. Only enough of
// it is fetched to tell whether it can be "Quelmo" (two 32-bit units = 8 bytes).
xcb_window_t FirstTitled(const XDisplay& d, const std::vector<xcb_window_t>& windows) {
    // Without these atoms on the server no window can carry an EWMH title.
    const bool haveNetName = d[kNetWmName] != XCB_ATOM_NONE && d[kUtf8String] != XCB_ATOM_NONE;
    struct Asked {
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t wmName;
    };
    std::vector<Asked> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t w : windows) {
        Asked a{};
        if (haveNetName)
            a.netName = AskProperty(d, w, d[kNetWmName], d[kUtf8String], 2);
        a.wmName = AskProperty(d, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 2);
        cookies.push_back(a);
    }
    xcb_window_t found = XCB_WINDOW_NONE;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        std::optional<Property> netName;
        if (haveNetName)
            netName = TakeProperty(d, cookies[i].netName);
        std::optional<Property> wmName = TakeProperty(d, cookies[i].wmName);
        const std::optional<Property>& title = netName ? netName : wmName;
        if (found == XCB_WINDOW_NONE && title && title->format == 8 && title->complete &&
            SameTitle(title->bytes))
            found = windows[i];
    }
    return found;
}

// WM_CLASS is "instance\0class\0"; Qt sets the class from the application name and the
// instance from the executable's name, which a user may change, so the class decides.
bool IsOurs(const XDisplay& d, xcb_window_t w) {
    auto cls = TakeProperty(d, AskProperty(d, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64));
    if (!cls || cls->format != 8 || !cls->complete)
        return false;
    const std::string& b = cls->bytes;
    const std::size_t end = b.find('\0');
    if (end == std::string::npos)
        return false;
    std::string_view className(b.data() + end + 1, b.size() - end - 1);
    if (!className.empty() && className.back() == '\0')
        className.remove_suffix(1);
    return className == kWindowClass;
}

// Under a window manager, activation is the manager's business: a pager's request (source 2)
// is honoured by every EWMH manager, restores a minimised window and moves the focus.
void AskManagerToActivate(const XDisplay& d, xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = d[kNetActiveWindow];
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    ev.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(d.Conn(), 0, d.Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// With nobody managing the screen, do it ourselves: show the window, put it on top, give it
// the keyboard.
void ActivateDirectly(const XDisplay& d, xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(d.Conn(), xcb_get_window_attributes(d.Conn(), w), nullptr));
    if (!attr)
        return;
    if (attr->map_state == XCB_MAP_STATE_UNMAPPED)
        xcb_map_window(d.Conn(), w);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(d.Conn(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(d.Conn(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
}

} // namespace

bool HandOverToRunningCopy() {
    if (!QtWouldUseX11())
        return false;
    XDisplay d;
    if (!d.Usable())
        return false;
    d.InternAtoms();
    const bool managed = WindowManagerRuns(d);
    std::vector<xcb_window_t> windows;
    if (managed)
        windows = ManagedWindows(d);
    if (windows.empty())
        windows = TopLevelWindows(d);

    const xcb_window_t found = FirstTitled(d, windows);
    if (found == XCB_WINDOW_NONE)
        return false;
    // A window of another program that happens to carry the title still stops this copy, but
    // nothing is done to it.
    if (IsOurs(d, found)) {
        if (managed && d[kNetActiveWindow] != XCB_ATOM_NONE)
            AskManagerToActivate(d, found);
        else
            ActivateDirectly(d, found);
        // A round trip makes sure the server has taken every request before we go.
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(d.Conn(), xcb_get_input_focus(d.Conn()), nullptr));
    }
    return true;
}

} // namespace quelmo

namespace quelmo {
namespace {

// A startup id ends in "_TIME<n>", n being the X server time of the user's click or key.
xcb_timestamp_t LaunchTime(std::string_view id) {
    const std::size_t at = id.rfind("_TIME");
    if (at == std::string_view::npos)
        return XCB_CURRENT_TIME;
    std::uint32_t t = 0;
    std::string_view digits = id.substr(at + 5);
    if (digits.empty() || digits.size() > 10)
        return XCB_CURRENT_TIME;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return XCB_CURRENT_TIME;
        const std::uint64_t next = std::uint64_t{t} * 10 + static_cast<std::uint64_t>(c - '0');
        if (next > 0xffffffffu)
            return XCB_CURRENT_TIME;
        t = static_cast<std::uint32_t>(next);
    }
    return t;
}

xcb_atom_t Intern(xcb_connection_t* conn, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The startup-notification message "remove: ID=<id>", quoted, sent to the root in pieces of 20
// bytes: the first as _NET_STARTUP_INFO_BEGIN, the rest as _NET_STARTUP_INFO, a NUL at the end.
void EndStartupFeedback(xcb_connection_t* conn, xcb_window_t root, xcb_window_t from,
                        std::string_view id) {
    std::string text = "remove: ID=\"";
    for (char c : id) {
        if (c == '"' || c == '\\')
            text.push_back('\\');
        text.push_back(c);
    }
    text += '"';
    text.push_back('\0');
    const xcb_atom_t begin = Intern(conn, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Intern(conn, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    for (std::size_t at = 0; at < text.size(); at += 20) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = from;
        ev.type = at == 0 ? begin : more;
        std::memcpy(ev.data.data8, text.data() + at, std::min<std::size_t>(20, text.size() - at));
        xcb_send_event(conn, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&ev));
    }
}

} // namespace

void ActivateForLaunch(xcb_connection_t* conn, xcb_window_t window, std::string_view startupId) {
    if (conn == nullptr || window == XCB_WINDOW_NONE || startupId.empty())
        return;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr));
    if (!tree)
        return;
    const xcb_window_t root = tree->root;
    const xcb_atom_t active = Intern(conn, "_NET_ACTIVE_WINDOW");
    if (active != XCB_ATOM_NONE) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = active;
        ev.data.data32[0] = 1; // an application, asking for the user's launch
        ev.data.data32[1] = LaunchTime(startupId);
        ev.data.data32[2] = XCB_WINDOW_NONE;
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    EndStartupFeedback(conn, root, window, startupId);
    xcb_flush(conn);
}

} // namespace quelmo
