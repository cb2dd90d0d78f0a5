// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/LaunchArguments.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace stillwick::LaunchArguments {

namespace {

// Options of the toolkit that take a value: the value is not a link.
bool takesValue(std::string_view option)
{
    static constexpr std::array<std::string_view, 12> options = {
        "platform",        "platformpluginpath",
        "platformtheme",   "plugin",
        "qwindowgeometry", "qwindowicon",
        "qwindowtitle",    "display",
        "geometry",        "style",
        "stylesheet",      "session",
    };
    // Leading dashes are dropped, so "-style" and "--style" both match. A value after "=" stays in
    // the name, so "-style=fusion" is not found here; unknownOption cuts it off before asking.
    while (!option.empty() && option.front() == '-')
        option.remove_prefix(1);
    return std::find(options.begin(), options.end(), option) != options.end();
}

// The toolkit's options that stand alone.
bool isToolkitFlag(std::string_view option)
{
    static constexpr std::array<std::string_view, 6> flags = {"reverse", "nograb",      "dograb",
                                                              "sync",    "widgetcount", "qmljsdebugger"};
    while (!option.empty() && option.front() == '-')
        option.remove_prefix(1);
    return std::find(flags.begin(), flags.end(), option) != flags.end();
}

bool isAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Starts with a scheme: a letter, then letters, digits, "+", "." or "-", then ":".
bool hasScheme(std::string_view argument)
{
    // A path such as "/a:b" or "./a:b" ends here, because its first character is no letter.
    if (argument.empty() || !isAlpha(argument.front()))
        return false;
    for (std::size_t i = 1; i < argument.size(); ++i) {
        const char c = argument[i];
        if (c == ':')
            return true;
        // A slash before the colon also rules a scheme out: "dir/a:b" stops at the slash and is a
        // path.
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '.' && c != '-')
            return false;
    }
    return false;
}

bool exists(const std::string& path)
{
    // stat follows symbolic links, so a link whose target is gone counts as not existing. A
    // relative path is looked up against the working folder, as in absolutePath.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string workingFolder()
{
    std::string folder(PATH_MAX, '\0');
    // ERANGE means that the buffer is too small, so it doubles until the folder fits. Any other
    // failure, such as a working folder that was removed, falls back to the root.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        folder.resize(folder.size() * 2);
    }
    // getcwd ends its text with a zero byte; without this cut the unused zeros would become part
    // of the path.
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

// Characters a path keeps as they are in an address; every other byte is
// percent-encoded.
bool keptInPath(unsigned char c)
{
    // strchr also finds the zero byte that ends its list, so 0 counts as kept here and fileUri has
    // to rule it out itself. "%", "?" and "#" are not in the list, since they have a meaning of
    // their own in an address.
    return isAlpha(char(c)) || isDigit(char(c)) || std::strchr("!$&'()*+,-./:;=@[]_~", c) != nullptr;
}

} // namespace

std::string absolutePath(const std::string& path)
{
    const std::string full = (!path.empty() && path.front() == '/') ? path : workingFolder() + '/' + path;
    // The parts are views into `full`, which must stay alive and unchanged until the result is put
    // together.
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // The last part needs its own case: npos + 1 wraps to 0, and the loop would read the same
        // text for ever.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        // This works on the text alone: "/a/link/../b" becomes "/a/b" wherever "link" points.
        if (part == "..") {
            // Above the root is the root.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // No parts are left for "/" or "/a/..", which both mean the root. Returning here also keeps
    // the step below from adding a second slash.
    if (result.empty())
        return "/";
    if (full.back() == '/')
        result += '/';
    return result;
}

std::string fileUri(const std::string& absolutePath)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Room for the worst case, in which each byte becomes three characters.
    uri.reserve(uri.size() + absolutePath.size() * 3);
    for (const char byte : absolutePath) {
        // Where char is signed, a byte past 0x7F would be negative and index outside `hex`. As
        // unsigned, 0xC3 gives the digits at 12 and 3, "%C3".
        const auto c = static_cast<unsigned char>(byte);
        if (keptInPath(c) && c != 0) {
            uri += byte;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

std::vector<std::string> uris(const std::vector<std::string>& arguments)
{
    std::vector<std::string> result;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" or "--" counts as an option too, and "--" does not end the options.
        if (!argument.empty() && argument.front() == '-') {
            // In "-style fusion a.png" the extra step passes over "fusion", so only "a.png"
            // becomes an address. With "=" the value is in the same argument. When the option
            // comes last, the index runs past the end and the loop stops.
            if (takesValue(argument) && argument.find('=') == std::string::npos)
                ++i;
            continue;
        }
        // An empty argument would otherwise turn into the address of the working folder.
        if (argument.empty())
            continue;
        // A link has a scheme; a file name that only looks like one (a
        // colon in it) is a file when it exists.
        if (hasScheme(argument) && !exists(argument))
            result.push_back(argument);
        else
            result.push_back(fileUri(absolutePath(argument)));
    }
    return result;
}

std::optional<std::string> unknownOption(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty() || argument.front() != '-')
            continue;
        if (argument == "-h" || argument == "--help" || argument == "--version")
            continue;
        const std::size_t equals = argument.find('=');
        // Without "=" the count is npos and the name is the whole argument; "-style=fusion" gives
        // "-style".
        const std::string_view name = std::string_view(argument).substr(0, equals);
        if (takesValue(name)) {
            if (equals == std::string::npos)
                ++i;
            continue;
        }
        if (isToolkitFlag(name))
            continue;
        // The argument goes back as it was typed, with its dashes and any "=value".
        return argument;
    }
    return std::nullopt;
}

} // namespace stillwick::LaunchArguments
