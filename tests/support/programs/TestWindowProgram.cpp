// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick-test-window: maps one X11 window as another program would, so
// that tests can build a scene of windows that are not their own.
//
//   stillwick-test-window [--x=N --y=N --width=N --height=N] [--color=#RRGGBB]
//       [--pattern] [--title=TEXT] [--title-in-wm-name-only] [--class=NAME]
//       [--gtk-app-id=ID] [--pid=N | --no-pid] [--type=TYPE] [--below]
//       [--override-redirect] [--decorated] [--shadow=N] [--image=FILE.ppm]
//       [--animate] [--strut=LEFT,RIGHT,TOP,BOTTOM]
//
// With --strut the window reserves those edges of the screen
// (_NET_WM_STRUT), as a panel or dock does: the window manager keeps other
// windows out of them and takes them off the work area.
// With --image the window shows that picture (a binary PPM, as written by
// tests) and takes its size. The server paints the window from its background,
// so the content is there
// whenever it is exposed, without a redraw loop; with --animate a white bar
// also moves across it thirty times a second, for recordings of something
// that changes. Once the window is mapped
// (and managed, when a window manager runs) it prints "ready ID PID". Then
// it reads commands from standard input, one a line, and answers "ok" when
// each has taken effect: map, unmap, raise, move X Y, quit.
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Creates one X11 window from command-line options and then changes it on commands from standard
// input. parse() fills Options and, for an image, the shared picture; pixelAt() turns them into
// colours, which backgroundPixmap() uploads as the window's background. main() sets the properties
// before mapping, so that a window manager finds them when it first handles the window. Changes
// are confirmed by polling with waitFor(), where there is a state to poll, and by roundTrip()
// before the answer is printed. The helpers that talk to the server need main() to have connected
// first, and fail() ends the process.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
// Owns a reply that XCB allocated with malloc, hence free() and not delete. It is null when the
// request failed, so callers test it before reading.
template <typename T> using Reply = std::unique_ptr<T, Free>;

// Set once in main() and then shared by the helpers and the animation thread.
xcb_connection_t* connection = nullptr;
xcb_screen_t* screen = nullptr;
// Written by the main thread and read by the animation thread before each frame; clearing it is
// how the animation is told to end.
std::atomic<bool> animating{false};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "stillwick-test-window: %s\n", message.c_str());
    std::exit(1);
}

// Creates the atom when the server does not know it yet (the 0 is only-if-exists), so a missing
// reply means a failed request and not an unknown name. Each call waits for the server.
xcb_atom_t atom(const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    if (!reply)
        fail(std::string("no atom ") + name);
    return reply->atom;
}

// The count is in units of the format, not in bytes: four values of format 32 are 16 bytes. A
// previous value of the property is replaced.
void setProperty(xcb_window_t window, const char* name, xcb_atom_t type, int format, const void* data,
                 std::uint32_t count)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count, data);
}

// The length goes with the text, so no terminating zero is stored.
void setText(xcb_window_t window, const char* name, const std::string& text, bool utf8)
{
    setProperty(window, name, utf8 ? atom("UTF8_STRING") : xcb_atom_t(XCB_ATOM_STRING), 8, text.data(), text.size());
}

// The defaults describe a plain red window of 200 by 150 at 100,100 that asks for no decorations.
// Once parse() returns, width and height are at least 1 and strut is either empty or exactly four
// numbers long.
struct Options {
    int x = 100, y = 100, width = 200, height = 150;
    std::uint32_t color = 0xff0000;
    bool pattern = false;
    bool animate = false;
    std::string title;
    bool titleInWmNameOnly = false;
    std::string windowClass = "StillwickTestWindow";
    std::string gtkApplicationId;
    long pid = -1; // -1: this process
    bool noPid = false;
    std::string type = "normal";
    bool below = false;
    bool overrideRedirect = false;
    bool decorated = false;
    int shadow = 0;
    std::string image;
    std::vector<std::uint32_t> strut; // left, right, top, bottom
};

// A picture to show: 0xRRGGBB pixels, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};
// Filled by parse() when an image is given; empty pixels mean there is none, which is what
// pixelAt() tests.
Picture picture;

// Binary PPM (P6, 8 bits a sample): what QImage writes for "PPM".
Picture readPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    // Reads one header word, skipping leading white space and comments up to the end of their
    // line. It consumes exactly one white-space character after the word, so after the "255" the
    // stream stands on the first pixel byte, as the format requires. At the end of the file it
    // returns what it has, possibly an empty word.
    auto token = [&] {
        std::string word;
        while (in) {
            const int c = in.get();
            if (c == '#') {
                std::string comment;
                std::getline(in, comment);
            } else if (std::isspace(c)) {
                if (!word.empty())
                    return word;
            } else if (c != EOF) {
                word += char(c);
            }
        }
        return word;
    };
    if (token() != "P6")
        fail(path + " is not a binary PPM");
    Picture result;
    result.width = std::stoi(token());
    result.height = std::stoi(token());
    if (token() != "255" || result.width < 1 || result.height < 1)
        fail(path + " has an unsupported size or depth");
    std::vector<unsigned char> bytes(size_t(result.width) * result.height * 3);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        fail(path + " ends early");
    result.pixels.resize(size_t(result.width) * result.height);
    // Packs three bytes into one pixel with red highest: the bytes 0x12 0x34 0x56 become 0x123456,
    // the layout that pixelAt() returns and --color uses.
    for (size_t i = 0; i < result.pixels.size(); ++i)
        result.pixels[i] =
            (std::uint32_t(bytes[3 * i]) << 16) | (std::uint32_t(bytes[3 * i + 1]) << 8) | bytes[3 * i + 2];
    return result;
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        // Without an equals sign find() gives npos, so the key is the whole argument and the value
        // stays empty, as for the plain switches.
        const std::string key = argument.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        auto number = [&] { return std::stol(value); };
        if (key == "--x")
            options.x = number();
        else if (key == "--y")
            options.y = number();
        else if (key == "--width")
            options.width = number();
        else if (key == "--height")
            options.height = number();
        else if (key == "--color")
            options.color = std::stoul(value.substr(value[0] == '#' ? 1 : 0), nullptr, 16);
        else if (key == "--pattern")
            options.pattern = true;
        else if (key == "--animate")
            options.animate = true;
        else if (key == "--title")
            options.title = value;
        else if (key == "--title-in-wm-name-only")
            options.titleInWmNameOnly = true;
        else if (key == "--class")
            options.windowClass = value;
        else if (key == "--gtk-app-id")
            options.gtkApplicationId = value;
        else if (key == "--pid")
            options.pid = number();
        else if (key == "--no-pid")
            options.noPid = true;
        else if (key == "--type")
            options.type = value;
        else if (key == "--below")
            options.below = true;
        else if (key == "--override-redirect")
            options.overrideRedirect = true;
        else if (key == "--decorated")
            options.decorated = true;
        else if (key == "--shadow")
            options.shadow = number();
        else if (key == "--image")
            options.image = value;
        else if (key == "--strut") {
            // Each turn takes the number before the next comma, and the last one, which has no
            // comma after it, is added after the loop. "0,0,30,0" gives 0, 0 and 30 inside the
            // loop and the final 0 below it.
            std::string rest = value;
            for (std::size_t comma; (comma = rest.find(',')) != std::string::npos; rest = rest.substr(comma + 1))
                options.strut.push_back(std::uint32_t(std::stoul(rest.substr(0, comma))));
            options.strut.push_back(std::uint32_t(std::stoul(rest)));
            if (options.strut.size() != 4)
                fail("--strut needs four numbers");
        } else
            fail("unknown option " + argument);
    }
    // Done after all options are read, so the picture's size wins over --width and --height
    // wherever they stand on the command line. pixelAt() relies on the two sizes being equal when
    // it indexes the picture.
    if (!options.image.empty()) {
        picture = readPpm(options.image);
        options.width = picture.width;
        options.height = picture.height;
    }
    if (options.width < 1 || options.height < 1)
        fail("the window needs a size");
    return options;
}

// The colour, the --image, or with --pattern a picture whose every row and
// column differs, so that a shifted or stretched grab cannot pass for the
// window. With --shadow the margins hold a dark frame like the shadow
// toolkits draw inside their windows.
std::uint32_t pixelAt(const Options& options, int x, int y)
{
    const int s = options.shadow;
    if (x < s || y < s || x >= options.width - s || y >= options.height - s)
        return 0x202020;
    // The coordinates are not shifted by the shadow, so the frame hides the picture's outer pixels
    // instead of moving the picture inwards.
    if (!picture.pixels.empty())
        return picture.pixels[size_t(y) * picture.width + x];
    if (!options.pattern)
        return options.color;
    // Red carries the low eight bits of the column and green those of the row; blue adds the next
    // four bits of each, so positions stay distinct up to 4096 columns and rows. With colour
    // 0xff0000 and no shadow, the pixel at 3,5 is 0xfc0500, and the one at 259,5 is 0xfc0501.
    const std::uint32_t r = ((options.color >> 16) & 0xff) ^ ((x - s) & 0xff);
    const std::uint32_t g = ((options.color >> 8) & 0xff) ^ ((y - s) & 0xff);
    const std::uint32_t b = (options.color & 0xff) ^ (((x - s) >> 8) & 0x0f) ^ ((((y - s) >> 8) & 0x0f) << 4);
    return (r << 16) | (g << 8) | b;
}

xcb_pixmap_t backgroundPixmap(const Options& options)
{
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, options.width, options.height);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    // The picture goes up in strips, to keep each request within the server's size limit. A width
    // of 200 takes 800 bytes a row, so 75 rows fit and a height of 150 needs two requests. When
    // one row alone exceeds 60000 bytes the division gives 0, and max() still sends one row at a
    // time.
    const int rowsPerRequest = std::max(1, 60000 / (options.width * 4));
    std::vector<std::uint32_t> rows;
    for (int top = 0; top < options.height; top += rowsPerRequest) {
        const int count = std::min(rowsPerRequest, options.height - top);
        rows.resize(size_t(count) * options.width);
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < options.width; ++x)
                rows[size_t(y) * options.width + x] = pixelAt(options, x, top + y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, options.width, count, 0, top, 0,
                      screen->root_depth, rows.size() * 4, reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    // The context is needed just for the upload. The pixmap stays, and its id is handed to the
    // caller for the window's background.
    xcb_free_gc(connection, gc);
    return pixmap;
}

bool windowManagerRuns()
{
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // The property holds a single 32-bit window id, so a length of 4 means it is set; an absent
    // property has length 0.
    return reply && xcb_get_property_value_length(reply.get()) == 4;
}

bool isViewable(xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window manager's client list, bottom to top; empty when it has none.
std::vector<xcb_window_t> clientStacking()
{
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screen->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 65536),
        nullptr));
    if (!list)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // Copies the ids out, since the reply that holds them is freed on return. The length is in
    // bytes, hence the division by 4; an absent property has length 0 and gives an empty list.
    return {windows, windows + xcb_get_property_value_length(list.get()) / 4};
}

bool isManaged(xcb_window_t window)
{
    const std::vector<xcb_window_t> windows = clientStacking();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The window manager's last word on the stacking list, checked against the
// window's place in it.
bool isTopmostClient(xcb_window_t window)
{
    const std::vector<xcb_window_t> windows = clientStacking();
    return !windows.empty() && windows.back() == window;
}

// Tests the condition before looking at the clock, so a state already reached returns at once.
// After ten seconds without success the program exits with an error, so a test does not hang on
// it.
void waitFor(const char* what, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            fail(std::string("timed out waiting until ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Events are of no interest here, but they are taken off the queue and freed so that they
        // do not pile up during the wait.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            std::free(event);
    }
}

// The server handles one client's requests in order, so once this reply arrives, all requests sent
// before it have been processed. The focus itself is not used.
void roundTrip()
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        fail("no X display");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    screen = screens.data;

    const xcb_window_t window = xcb_generate_id(connection);
    const xcb_pixmap_t background = backgroundPixmap(options);
    // The values must stand in the order of their mask bits, lowest first: background pixmap,
    // border pixel, override-redirect.
    const std::uint32_t values[] = {background, 0, options.overrideRedirect ? 1u : 0u};
    xcb_create_window(connection, screen->root_depth, window, screen->root, options.x, options.y, options.width,
                      options.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);

    if (!options.title.empty()) {
        setText(window, "WM_NAME", options.title, false);
        if (!options.titleInWmNameOnly)
            setText(window, "_NET_WM_NAME", options.title, true);
    }
    // WM_CLASS is two zero-terminated strings in a row, the instance name and then the class name.
    // The instance is the class in lower case: "Demo" is stored as "demo", zero, "Demo", zero.
    std::string wmClass = options.windowClass;
    for (char& c : wmClass)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    wmClass += '\0';
    wmClass += options.windowClass;
    wmClass += '\0';
    setProperty(window, "WM_CLASS", XCB_ATOM_STRING, 8, wmClass.data(), wmClass.size());
    if (!options.gtkApplicationId.empty())
        setText(window, "_GTK_APPLICATION_ID", options.gtkApplicationId, true);
    if (!options.noPid) {
        const std::uint32_t pid = options.pid >= 0 ? std::uint32_t(options.pid) : std::uint32_t(getpid());
        setProperty(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, &pid, 1);
    }
    // A type of "dock" becomes _NET_WM_WINDOW_TYPE_DOCK. The name is not checked against a list,
    // because atom() creates whatever it is asked for.
    std::string typeName = "_NET_WM_WINDOW_TYPE_";
    for (char c : options.type)
        typeName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const xcb_atom_t type = atom(typeName.c_str());
    setProperty(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32, &type, 1);
    // Writing the state directly works as a request while the window is still unmapped; a running
    // window manager reads it at mapping.
    if (options.below) {
        const xcb_atom_t below = atom("_NET_WM_STATE_BELOW");
        setProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM, 32, &below, 1);
    }
    if (!options.strut.empty())
        setProperty(window, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, 32, options.strut.data(), 4);
    if (options.shadow > 0) {
        const std::uint32_t extents[] = {std::uint32_t(options.shadow), std::uint32_t(options.shadow),
                                         std::uint32_t(options.shadow), std::uint32_t(options.shadow)};
        setProperty(window, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 32, extents, 4);
    }
    if (!options.decorated) {
        // The 2 in the flags says that the third number, the decorations, is meant, and its 0 asks
        // for none. The property uses one atom as both its name and its type.
        const std::uint32_t hints[] = {2, 0, 0, 0, 0}; // decorations: none
        const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
    }
    // Placed where asked: a user-given position and size.
    std::uint32_t sizeHints[18] = {};
    sizeHints[0] = 1 | 2; // USPosition | USSize
    sizeHints[1] = std::uint32_t(options.x);
    sizeHints[2] = std::uint32_t(options.y);
    sizeHints[3] = std::uint32_t(options.width);
    sizeHints[4] = std::uint32_t(options.height);
    setProperty(window, "WM_NORMAL_HINTS", atom("WM_SIZE_HINTS"), 32, sizeHints, 18);

    // Decided once, before mapping. An override-redirect window bypasses the window manager and
    // would never enter its client list, so waiting for it there would time out.
    const bool managed = !options.overrideRedirect && windowManagerRuns();
    auto mapAndWait = [&] {
        xcb_map_window(connection, window);
        xcb_flush(connection);
        waitFor("the window is viewable", [&] { return isViewable(window); });
        if (managed)
            waitFor("the window manager manages the window", [&] { return isManaged(window); });
        roundTrip();
    };
    mapAndWait();
    std::thread animation;
    if (options.animate) {
        animating = true;
        // The thread takes copies of the id and the options and draws with a graphics context of
        // its own. The connection is shared with the command loop, which XCB allows.
        animation = std::thread([window, options] {
            const xcb_gcontext_t gc = xcb_generate_id(connection);
            const std::uint32_t white = 0xffffff;
            xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND, &white);
            const int bar = std::max(4, options.width / 10);
            for (int step = 0; animating.load(); ++step) {
                // A width of 200 gives a bar of 20 that starts over after 180 pixels: step 22 is
                // at 176, step 23 at 4. The inner max() avoids a remainder by zero when the bar is
                // as wide as the window, as at width 4.
                const int x = (step * 8) % std::max(1, options.width - bar);
                // A width and height of 0 clear the whole window, and the server repaints it from
                // the background pixmap, which wipes the previous bar.
                xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
                const xcb_rectangle_t rectangle{std::int16_t(x), 0, std::uint16_t(bar), std::uint16_t(options.height)};
                xcb_poly_fill_rectangle(connection, window, gc, 1, &rectangle);
                xcb_flush(connection);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    std::printf("ready %u %d\n", window, int(getpid()));
    std::fflush(stdout);

    std::string line;
    // End of input leaves the loop just as quit does, so the window goes away when the controlling
    // process closes the pipe.
    while (std::getline(std::cin, line)) {
        if (line == "map") {
            mapAndWait();
        } else if (line == "unmap") {
            xcb_unmap_window(connection, window);
            xcb_flush(connection);
            waitFor("the window is hidden", [&] { return !isViewable(window); });
            // Waits for the client list as well, since a following map would otherwise take the
            // old entry for proof that the window is managed again.
            if (managed)
                waitFor("the window manager lets the window go", [&] { return !isManaged(window); });
        } else if (line == "raise") {
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_flush(connection);
            // A window manager gets the request in the server's place and restacks in its own
            // time, so the list is polled. Without one, the round trip below is enough.
            if (managed)
                waitFor("the window is on top", [&] { return isTopmostClient(window); });
        } else if (line.rfind("move ", 0) == 0) {
            int x = 0, y = 0;
            if (std::sscanf(line.c_str(), "move %d %d", &x, &y) != 2)
                fail("move needs X and Y");
            // Negative coordinates survive the cast: -5 is sent as 0xfffffffb, which the server
            // reads as signed again.
            const std::uint32_t position[] = {std::uint32_t(x), std::uint32_t(y)};
            xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
            xcb_flush(connection);
            waitFor("the window has moved", [&] {
                Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
                    connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr));
                // Compares the window's own corner in root coordinates, so the check also holds
                // when the window sits inside a frame.
                return place && place->dst_x == x && place->dst_y == y;
            });
        } else if (line == "quit") {
            break;
        } else {
            fail("unknown command " + line);
        }
        roundTrip();
        std::printf("ok\n");
        std::fflush(stdout);
    }
    // The thread must be finished before the connection closes, as it draws through it, and a
    // thread still joinable at destruction would terminate the program. The wait lasts about one
    // frame.
    animating = false;
    if (animation.joinable())
        animation.join();
    xcb_disconnect(connection);
    return 0;
}
