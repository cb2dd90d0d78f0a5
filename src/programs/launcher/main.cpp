// SPDX-License-Identifier: GPL-3.0-or-later
// stillwick-app: the command users, the desktop file and the stillwick shell
// command run. When Stillwick already runs in this session, it hands the
// links and files it was given to that instance over the session bus and
// leaves; otherwise it becomes the app, the program installed among those
// users never start themselves, in this same process. Handing a link over
// is the common case from a browser or a hot-key daemon and must be quick,
// so this program loads no toolkit at all: the bus library and the C++
// runtime only.
#include "automation/LaunchArguments.h"

#include <dbus/dbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kUsage[] = "Usage: stillwick-app [LINK | FILE]...\n"
                          "Capture, annotate and share what is on your screen.\n"
                          "\n"
                          "Starts Stillwick in the tray of this desktop session. When Stillwick is\n"
                          "already running, hands the links and files to it and leaves.\n"
                          "\n"
                          "  LINK   a stillwick: link, such as stillwick://capture/area\n"
                          "  FILE   an image or a project (.stillwick) to open in the editor, or a\n"
                          "         movie (.mp4, .mov, .m4v) to open in the video window\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     show this help and leave\n"
                          "      --version  show the version and leave\n";

// What a second start without links says: a sentence for the person who
// typed the command, as the app says it too.
constexpr char kAlreadyRunning[] = "Stillwick is already running.\n";

// Set by an instance that starts its own successor: the successor must
// become the app even though its predecessor still holds the bus name.
constexpr char kRelaunchedBy[] = "STILLWICK_RELAUNCHED_BY";
// Tells the app which command started it (what it writes for others to
// start names this command, not the program in libexec).
constexpr char kLauncherVariable[] = "STILLWICK_LAUNCHER";

// Where the running app listens, and the call it takes links and files
// with (org.freedesktop.Application's Open).
constexpr char kServiceName[] = STILLWICK_APP_ID;
constexpr char kObjectPath[] = "/local/stillwick/Stillwick";
constexpr char kInterface[] = "org.freedesktop.Application";
// A second start waits this long for the running instance to take its links.
constexpr int kForwardTimeoutMilliseconds = 10000;

std::string ownPath()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size())
        return {};
    path.resize(std::size_t(length));
    return path;
}

// The app, beside this program in the build tree or in the libexec folder
// of an installation.
std::string appProgramPath(const std::string& self)
{
    const std::string folder = self.substr(0, self.rfind('/'));
    for (const char* relative : {STILLWICK_INSTALLED_APP, STILLWICK_BUILT_APP}) {
        const std::string candidate = stillwick::LaunchArguments::absolutePath(folder + '/' + relative);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Replaces this process with the app, with the same arguments. Returns
// only when that fails.
int becomeApp(char* argv[])
{
    const std::string self = ownPath();
    const std::string program = self.empty() ? std::string() : appProgramPath(self);
    if (program.empty()) {
        std::fprintf(stderr, "stillwick-app: the Stillwick app is missing beside %s\n",
                     self.empty() ? argv[0] : self.c_str());
        return 1;
    }
    ::setenv(kLauncherVariable, self.c_str(), 1);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "stillwick-app: couldn't start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

// A string the bus takes: valid UTF-8, each byte that breaks it replaced by
// U+FFFD (as the app itself reads such an argument).
std::string validUtf8(const std::string& text)
{
    if (dbus_validate_utf8(text.c_str(), nullptr))
        return text;
    std::string result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length > 0 && dbus_validate_utf8(text.substr(i, length).c_str(), nullptr)) {
            result.append(text, i, length);
            i += length;
        } else {
            result += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return result;
}

// What became of handing the links over.
enum class Forwarded { Done, NoInstance, Failed };

// Open with the links on the instance that holds the name. The bus answers
// at once, without starting anything, when nobody holds it.
Forwarded openInRunningInstance(DBusConnection* bus, const std::vector<std::string>& uris)
{
    DBusMessage* call = dbus_message_new_method_call(kServiceName, kObjectPath, kInterface, "Open");
    if (!call)
        return Forwarded::Failed;
    dbus_message_set_auto_start(call, FALSE);
    std::vector<std::string> strings;
    strings.reserve(uris.size());
    for (const std::string& uri : uris)
        strings.push_back(validUtf8(uri));

    bool built = true;
    DBusMessageIter arguments;
    DBusMessageIter list;
    dbus_message_iter_init_append(call, &arguments);
    built = built && dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &list);
    for (const std::string& uri : strings) {
        const char* value = uri.c_str();
        built = built && dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &value);
    }
    built = built && dbus_message_iter_close_container(&arguments, &list);
    // No platform data.
    DBusMessageIter platformData;
    built = built && dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &platformData);
    built = built && dbus_message_iter_close_container(&arguments, &platformData);
    if (!built) {
        dbus_message_unref(call);
        std::fputs("stillwick-app: couldn't reach the running Stillwick: out of memory\n", stderr);
        return Forwarded::Failed;
    }

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kForwardTimeoutMilliseconds, &error);
    dbus_message_unref(call);
    if (reply) {
        dbus_message_unref(reply);
        return Forwarded::Done;
    }
    Forwarded result = Forwarded::Failed;
    if (dbus_error_has_name(&error, DBUS_ERROR_NAME_HAS_NO_OWNER)
        || dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN)) {
        result = Forwarded::NoInstance;
    } else {
        std::fprintf(stderr, "stillwick-app: couldn't reach the running Stillwick: %s\n",
                     error.message && *error.message ? error.message : error.name);
    }
    dbus_error_free(&error);
    return result;
}

Forwarded forward(const std::vector<std::string>& uris)
{
    DBusError error;
    dbus_error_init(&error);
    // A connection of its own, closed before the app takes over.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        // Without a bus the app runs unprotected and says so itself.
        dbus_error_free(&error);
        return Forwarded::NoInstance;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    Forwarded result = Forwarded::NoInstance;
    if (!uris.empty()) {
        result = openInRunningInstance(bus, uris);
    } else if (dbus_bus_name_has_owner(bus, kServiceName, &error)) {
        std::fputs(kAlreadyRunning, stderr);
        result = Forwarded::Done;
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Stillwick %s\n", STILLWICK_VERSION);
            return 0;
        }
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const std::optional<std::string> unknown = stillwick::LaunchArguments::unknownOption(arguments)) {
        std::fprintf(stderr, "stillwick-app: unknown option %s\n\n", unknown->c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }

    const char* relaunchedBy = std::getenv(kRelaunchedBy);
    if (relaunchedBy && *relaunchedBy)
        return becomeApp(argv);

    switch (forward(stillwick::LaunchArguments::uris(arguments))) {
    case Forwarded::Done:
        return 0;
    case Forwarded::Failed:
        return 1;
    case Forwarded::NoInstance:
        break;
    }
    return becomeApp(argv);
}
