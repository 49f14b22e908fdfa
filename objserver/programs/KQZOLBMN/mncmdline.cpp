// The monitor's command line:
//   KQZOLBMN ServerName [ConfigurationID] [-Uuserid] [-Ppassword] [verbose]
// Options begin with '-' or '/', their letter in either case. The server
// name is letters, digits and dots; its short name (after the last dot, at
// most 8 characters) names the server's family. A name longer than the
// monitor keeps is refused rather than cut, so that a cut name never names
// another server.
#include "mnwin.h"

#include <cctype>
#include <cstring>

namespace kqz::lbmn {
namespace {

std::string Upper(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool IsOption(const char *arg)
{
    return arg && (arg[0] == '-' || arg[0] == '/');
}

bool LbsIsValidServerNetID(const std::string &name)
{
    if (name.empty() || name.size() > kServerNameMax)
        return false;
    for (char ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.')
            return false;
    return true;
}

// The server's short name: the part after the last dot (the whole name when it
// has none), at most 8 characters; empty when nothing is left.
std::string LbsParseServerName(const std::string &server)
{
    const size_t dot = server.rfind('.');
    return (dot == std::string::npos ? server : server.substr(dot + 1)).substr(0, kShortNameMax);
}

// Takes one option: 'U' or 'P' (as its letter, upper-cased); 0 when refused.
char TakeOption(const char *arg, MonitorCommandLine &out)
{
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    const char *value = arg[1] ? arg + 2 : arg + 1;
    if ((letter != 'U' && letter != 'P') || std::strlen(value) > kCredentialMax || *value == '\0')
        return 0;
    (letter == 'U' ? out.user : out.password) = value;
    return letter;
}

} // namespace

CommandLineVerdict LbsParseCommandLine(int argc, const char *const *argv, const char *defaultConfig,
                                       MonitorCommandLine &out)
{
    out = MonitorCommandLine{};
    if (argc < 2 || !argv[1])
        return {kBoxNoArguments, kRcWindowSystem};
    const std::string server = argv[1];
    if (!LbsIsValidServerNetID(server))
        return {kBoxBadServerName, kRcBadArgument};
    const std::string shortName = LbsParseServerName(server);
    if (shortName.empty())
        return {kBoxBadServerName, kRcBadArgument};
    out.server = Upper(server);
    out.shortName = Upper(shortName);

    int next = 2;
    if (next < argc && !IsOption(argv[next])) {
        if (std::strlen(argv[next]) > kConfigIdMax)
            return {kBoxBadOption, kRcBadArgument};
        out.configId = Upper(argv[next++]);
    } else {
        out.configId = Upper(defaultConfig ? defaultConfig : "");
    }

    // At most two options, of different letters. A further argument that is no
    // option is the verbose argument (never read as a second option).
    if (next < argc && IsOption(argv[next])) {
        const char first = TakeOption(argv[next++], out);
        if (!first)
            return {kBoxBadOption, kRcBadArgument};
        if (next < argc && IsOption(argv[next])) {
            const char *arg = argv[next++];
            if (std::toupper(static_cast<unsigned char>(arg[1])) == first || !TakeOption(arg, out))
                return {kBoxBadOption, kRcBadArgument};
        }
    }
    out.verbose = next < argc;
    return {};
}

} // namespace kqz::lbmn
