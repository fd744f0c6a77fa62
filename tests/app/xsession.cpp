/*
 * Starts programs as child processes and drives a private X display through xcb, so that tests can
 * open windows, ask the window manager to act on them and read back the result. The XSession
 * constructor starts Xvfb, learns its display number through a pipe, connects, interns the atoms
 * and only then starts openbox, as each step needs the one before. Requests without a reply are
 * followed by Sync, while queries wait for their own reply. The window manager acts in its own
 * time, so its effects have to be polled for. CreationWatch has its own connection and so its own
 * event queue.
 */
#include "tests/app/xsession.h"
#include "tests/support/xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quelmo::testing {
namespace {

// xcb allocates replies with malloc, so they have to go back through free, not delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

using namespace std::chrono_literals;

// The pointers lead into the strings of `v`, which must outlive the result unchanged. The closing
// null is how posix_spawn finds the end: two strings give three entries.
std::vector<char*> CStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

// `argv` needs at least the program, given as a path, because posix_spawn does not search PATH.
// `env` is the child's whole environment; nothing is inherited besides.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Children get no input and keep their chatter off the test's output; their errors
    // still show.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto args = CStrings(argv);
    auto envp = CStrings(env);
    // posix_spawn returns the error number itself, hence strerror(rc) below and not errno.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Child::~Child() {
    Kill();
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) {
    // Only one object may own the process, or the moved-from destructor would kill it.
    other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far must be ended first, or nothing would know its pid any more.
        Kill();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// Polls without blocking and looks at the child before the clock, so even a limit of 0 checks
// once. The status is handed out once: later calls find no child and return nullopt.
std::optional<int> Child::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0)
        return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once reaped, the pid may be given to another process, so it must not be signalled
            // again.
            pid_ = -1;
            // Death by a signal is reported as a shell does it: SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void Child::Kill() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (!Wait(3s)) {
        // SIGKILL cannot be caught or ignored, so the wait below may block without a limit.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

XSession::XSession(bool windowManager) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    // Xvfb inherits the write end of the pipe, picks a free display and writes its number there.
    // If a later step throws, ~XSession does not run, but the Child members still end their
    // processes.
    xvfb_ = Child({"/usr/bin/Xvfb", "-noreset", "-displayfd", std::to_string(fds[1]), "-nolisten",
                   "tcp", "-screen", "0", "800x600x24"},
                  {"PATH=/usr/bin:/bin"});
    // While this copy stays open, a reader of the pipe can never see end of file, even if Xvfb
    // dies.
    close(fds[1]);
    const std::string number = ReadXvfbDisplayNumber(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;

    conn_ = xcb_connect(display_.c_str(), nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(conn_))
        throw std::runtime_error("cannot connect to " + display_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    atoms_.netWmName = Intern("_NET_WM_NAME");
    atoms_.utf8String = Intern("UTF8_STRING");
    atoms_.wmState = Intern("WM_STATE");
    atoms_.netActiveWindow = Intern("_NET_ACTIVE_WINDOW");
    atoms_.netClientList = Intern("_NET_CLIENT_LIST");
    atoms_.netClientListStacking = Intern("_NET_CLIENT_LIST_STACKING");
    atoms_.netSupportingWmCheck = Intern("_NET_SUPPORTING_WM_CHECK");
    atoms_.wmChangeState = Intern("WM_CHANGE_STATE");

    if (windowManager) {
        wm_ = Child({"/usr/bin/openbox", "--sm-disable"}, Environment());
        const bool up = WaitFor(
            [&] {
                return Property(root_, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW).has_value();
            },
            10s);
        // openbox announces itself before it has finished starting and drops map requests that
        // arrive in between; a window is only sure to be managed once one has been.
        const xcb_window_t probe = CreateWindow({.map = false});
        bool managed = false;
        // WM_STATE on the probe shows that openbox manages it. 30 tries of 300 ms give it about 9
        // seconds; if it never announced itself, the loop is skipped.
        for (int i = 0; up && !managed && i < 30; ++i) {
            Map(probe);
            managed = WaitFor([&] { return WmState(probe).has_value(); }, 300ms);
        }
        DestroyWindow(probe);
        if (!up || !managed)
            throw std::runtime_error("openbox did not start");
    }
}

XSession::~XSession() {
    if (conn_ != nullptr)
        xcb_disconnect(conn_);
    // openbox goes before the server it depends on. Kill resets the pid, so the member destructors
    // then have nothing left to do.
    wm_.Kill();
    xvfb_.Kill();
}

std::vector<std::string> XSession::Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        // Inherited entries are dropped first, or the names would appear twice and a program might
        // read the old value. WAYLAND_DISPLAY gets no replacement, which keeps programs off the
        // desktop's own Wayland session.
        if (v.starts_with("DISPLAY=") || v.starts_with("QT_QPA_PLATFORM=") ||
            v.starts_with("WAYLAND_DISPLAY="))
            continue;
        env.emplace_back(v);
    }
    env.push_back("DISPLAY=" + display_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

xcb_atom_t XSession::Intern(const char* name) {
    // The 0 (only_if_exists) makes the server create an unknown name, so XCB_ATOM_NONE means that
    // the request failed.
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Returns nullopt when the property or window does not exist. A property of another type yields an
// empty string, which is why callers check the size. The length limit counts 4-byte units, so 1 <<
// 16 reads up to 262144 bytes.
std::optional<std::string> XSession::Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 1 << 16), nullptr));
    if (!r || r->type == XCB_ATOM_NONE)
        return std::nullopt;
    const auto* p = static_cast<const char*>(xcb_get_property_value(r.get()));
    return std::string(p, static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

// The properties are set before mapping, so the window manager finds them when it first sees the
// window.
xcb_window_t XSession::CreateWindow(const WindowRequest& want) {
    const xcb_window_t w = xcb_generate_id(conn_);
    const xcb_window_t parent = want.parent == XCB_WINDOW_NONE ? root_ : want.parent;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, parent, 20, 20, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (want.netWmName)
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmName, atoms_.utf8String, 8,
                            static_cast<std::uint32_t>(want.netWmName->size()),
                            want.netWmName->data());
    if (want.wmName)
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(want.wmName->size()), want.wmName->data());
    // size() counts the embedded nulls: the default is 16 bytes, "foreign" and "Foreign" with a
    // null after each.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(want.wmClass.size()), want.wmClass.data());
    // A user time of 0 asks the manager not to focus the window when it appears, so that
    // the tests alone decide where the focus is.
    const std::uint32_t userTime = 0;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, Intern("_NET_WM_USER_TIME"),
                        XCB_ATOM_CARDINAL, 32, 1, &userTime);
    if (want.map)
        xcb_map_window(conn_, w);
    Sync();
    return w;
}

void XSession::DestroyWindow(xcb_window_t w) {
    xcb_destroy_window(conn_, w);
    Sync();
}

// Under a window manager the server hands the request on instead of mapping, so the window may not
// be viewable yet on return.
void XSession::Map(xcb_window_t w) {
    xcb_map_window(conn_, w);
    Sync();
}

void XSession::Activate(xcb_window_t w) {
    // The 2 presents the sender as a pager acting for the user, not as an ordinary application.
    AskWindowManager(w, atoms_.netActiveWindow, 2);
}

void XSession::Minimise(xcb_window_t w) {
    // ICCCM: a request to go iconic, as a window's minimise button makes it.
    AskWindowManager(w, atoms_.wmChangeState, 3);
}

void XSession::AskWindowManager(xcb_window_t w, xcb_atom_t type, std::uint32_t what) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    ev.data.data32[0] = what;
    // Sent to the root with these masks, the event reaches the window manager, which selects for
    // them there. Sync then shows only that the server has passed it on.
    xcb_send_event(conn_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    Sync();
}

std::optional<std::uint32_t> XSession::WmState(xcb_window_t w) {
    // The type of WM_STATE is the atom itself, hence the same atom twice. The first 4 bytes are
    // the state: 1 is normal, 3 iconic.
    auto p = Property(w, atoms_.wmState, atoms_.wmState);
    if (!p || p->size() < 4)
        return std::nullopt;
    std::uint32_t v;
    std::memcpy(&v, p->data(), 4);
    return v;
}

bool XSession::Viewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
    // Viewable means that the window and all its ancestors are mapped. A destroyed window gives no
    // reply and so counts as false.
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t XSession::ActiveWindow() {
    auto p = Property(root_, atoms_.netActiveWindow, XCB_ATOM_WINDOW);
    if (!p || p->size() < 4)
        return XCB_WINDOW_NONE;
    xcb_window_t w;
    std::memcpy(&w, p->data(), 4);
    return w;
}

// The focus as the server holds it, which can differ from what the manager announces in
// ActiveWindow. It may also be the PointerRoot constant, which is no window.
xcb_window_t XSession::InputFocus() {
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return r ? r->focus : xcb_window_t{XCB_WINDOW_NONE};
}

bool XSession::IsOrContains(xcb_window_t outer, xcb_window_t inner) {
    // Climbs from `inner` through its parents and stops before comparing the root, so the root
    // never counts as `outer`.
    while (inner != XCB_WINDOW_NONE && inner != root_) {
        if (inner == outer)
            return true;
        Reply<xcb_query_tree_reply_t> r(
            xcb_query_tree_reply(conn_, xcb_query_tree(conn_, inner), nullptr));
        if (!r)
            return false;
        inner = r->parent;
    }
    return false;
}

std::vector<xcb_window_t> XSession::RootStack() {
    Reply<xcb_query_tree_reply_t> r(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!r)
        return {};
    // The server lists children from the bottom up, so the last is topmost. They lie inside the
    // reply and are copied before it is freed.
    const xcb_window_t* c = xcb_query_tree_children(r.get());
    return {c, c + xcb_query_tree_children_length(r.get())};
}

std::string XSession::WmClass(xcb_window_t w) {
    auto p = Property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!p)
        return {};
    // WM_CLASS holds instance and class, each ended by a null. In "foreign\0Foreign\0" the first
    // null is at 7, so the class starts at 8 and loses its final null.
    const std::size_t nul = p->find('\0');
    if (nul == std::string::npos)
        return {};
    std::string cls = p->substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    return cls;
}

// Walks the whole tree with a list of windows still to visit, because a window manager puts
// clients inside frames. The order found is not the stacking order.
std::vector<xcb_window_t> XSession::ViewableWithClass(const std::string& cls) {
    std::vector<xcb_window_t> found;
    std::vector<xcb_window_t> todo{root_};
    while (!todo.empty()) {
        const xcb_window_t w = todo.back();
        todo.pop_back();
        Reply<xcb_query_tree_reply_t> r(
            xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr));
        // A window can vanish between being listed and being asked about.
        if (!r)
            continue;
        const xcb_window_t* c = xcb_query_tree_children(r.get());
        for (int i = 0; i < xcb_query_tree_children_length(r.get()); ++i) {
            if (Viewable(c[i]) && WmClass(c[i]) == cls)
                found.push_back(c[i]);
            todo.push_back(c[i]);
        }
    }
    return found;
}

// The server handles one client's requests in order, so the answer to this cheap query proves that
// all earlier ones have been handled.
void XSession::Sync() {
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void XSession::Pause() {
    std::this_thread::sleep_for(10ms);
}

CreationWatch::CreationWatch(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_))
        throw std::runtime_error("cannot connect to " + display);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root, XCB_CW_EVENT_MASK, &mask);
    // Waits until the mask is in force, so a window created after the constructor returns is not
    // missed.
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

CreationWatch::~CreationWatch() {
    xcb_disconnect(conn_);
}

std::vector<xcb_window_t> CreationWatch::Created() {
    // Every event the server sent before answering this round trip is queued after it.
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    std::vector<xcb_window_t> created;
    // Takes only events already read from the socket, so a busy display cannot keep the loop
    // going.
    while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(conn_)) {
        // The top bit marks events made by SendEvent and is masked off. The mask on the root also
        // brings map, configure and destroy events, which are dropped.
        if ((ev->response_type & 0x7f) == XCB_CREATE_NOTIFY)
            created.push_back(reinterpret_cast<xcb_create_notify_event_t*>(ev)->window);
        std::free(ev);
    }
    return created;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quelmo-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    if (mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

} // namespace quelmo::testing
