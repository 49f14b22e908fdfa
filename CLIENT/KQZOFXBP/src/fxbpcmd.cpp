// The command line and the password file of the fax background program.
#include "fxbpcmd.h"

#include "kqz/instfile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace kqz::fxbp {
namespace {

// A logon password has at most eight characters.
constexpr size_t kPasswordMax = 8;
// The password file is read as an installation file, bounded.
constexpr size_t kPasswordFileMax = 4096;

// Turns the program's arguments into a CommandLine, and the value of /P into an upper-cased
// password. ParseCommandLine opens no file: it keeps only where the password is, and ReadPassword
// fetches it in a separate call. Both sources, standard input and a file, end in Take, which
// applies the length rule.
std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The first line of bytes, without its line end.
std::string FirstLine(const std::vector<uint8_t> &bytes)
{
    std::string line;
    for (uint8_t b : bytes) {
        if (b == '\n' || b == '\r')
            break;
        line.push_back(static_cast<char>(b));
    }
    return line;
}

// The password is set only on success; eight characters pass, nine give TooLong. The line is taken
// by value, so the copy wiped here is Take's own.
PasswordFault Take(std::string line, std::string &password)
{
    if (line.empty())
        return PasswordFault::Empty;
    if (line.size() > kPasswordMax) {
        Wipe(line);
        return PasswordFault::TooLong;
    }
    password = Upper(line);
    Wipe(line);
    return PasswordFault::None;
}

} // namespace

// Values gather in read, which is returned only when no option was refused. A refusal returns out
// with just the fault and the option, so an earlier /D has no effect then. With /D /L:LIB /U:ME
// the result is Incomplete and trace stays on. A repeated option overwrites the earlier value.
CommandLine ParseCommandLine(const std::vector<std::string> &args)
{
    CommandLine out;
    if (args.size() < 3)
        return out;
    CommandLine read;
    bool haveL = false, haveU = false, haveP = false;
    for (const std::string &a : args) {
        // Both /l:LIB and /L=LIB give the letter L and the value LIB. /LIB is out of form, as its
        // third character is neither a colon nor an equals sign.
        const bool formed = a.size() >= 2 && a[0] == '/' && (a.size() == 2 || a[2] == ':' || a[2] == '=');
        const char letter = formed ? static_cast<char>(std::toupper(static_cast<unsigned char>(a[1]))) : 0;
        const std::string value = formed && a.size() > 2 ? a.substr(3) : std::string();
        // Only /D may stand without a value. /L alone is refused here, while /L: passes with an
        // empty value and ends as Incomplete.
        if (letter != 'D' && (!formed || a.size() == 2)) {
            out.fault = CommandFault::UnknownOption;
            out.faultOption = a.substr(0, 2);
            return out;
        }
        if (value.size() >= kValueField) {
            out.fault = CommandFault::TooLong;
            out.faultOption = a.substr(0, 2);
            return out;
        }
        switch (letter) {
        case 'D': read.trace = true; break;
        case 'L':
            read.library = Upper(value);
            haveL = true;
            break;
        case 'U':
            read.userId = Upper(value);
            haveU = true;
            break;
        case 'P':
            read.passwordFrom = value;
            haveP = true;
            break;
        default:
            out.fault = CommandFault::UnknownOption;
            out.faultOption = a.substr(0, 2);
            return out;
        }
    }
    read.fault = haveL && haveU && haveP && !read.library.empty() && !read.userId.empty() ? CommandFault::None
                                                                                          : CommandFault::Incomplete;
    return read;
}

PasswordFault ReadPassword(const std::string &from, std::FILE *in, std::string &password)
{
    password.clear();
    if (from == "-") {
        if (!in)
            return PasswordFault::Unreadable;
        std::string line;
        for (int c; (c = std::fgetc(in)) != EOF && c != '\n' && c != '\r';) {
            line.push_back(static_cast<char>(c));
            if (line.size() > kPasswordFileMax) {
                Wipe(line);
                return PasswordFault::TooLong;
            }
        }
        return Take(std::move(line), password);
    }
    if (from.empty())
        return PasswordFault::NotAFile;
    struct stat st {};
    InstFileStatus why = InstFileStatus::Ok;
    const int fd = OpenInstallationFile(from.c_str(), &st, &why);
    if (fd < 0)
        return why == InstFileStatus::Unreadable ? PasswordFault::Unreadable : PasswordFault::NotAFile;
    // Only a file of the program's own user that nobody else may read or change holds a password.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return PasswordFault::NotPrivate;
    }
    std::vector<uint8_t> bytes;
    // The limit is for the whole file: one that is too large gives TooLong, however short its
    // first line is.
    const InstFileStatus read = ReadOpenedInstallationFile(fd, kPasswordFileMax, bytes);
    close(fd);
    if (read != InstFileStatus::Ok) {
        std::fill(bytes.begin(), bytes.end(), 0);
        return read == InstFileStatus::TooLarge ? PasswordFault::TooLong : PasswordFault::Unreadable;
    }
    PasswordFault fault = Take(FirstLine(bytes), password);
    std::fill(bytes.begin(), bytes.end(), 0);
    return fault;
}

void Wipe(std::string &secret)
{
    // The volatile pointer keeps the compiler from dropping writes to bytes that nobody reads
    // again; clear alone would only reset the length.
    volatile char *p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

} // namespace kqz::fxbp
