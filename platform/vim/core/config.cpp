// Names, the log, the settings and the address books of the messaging provider.
#include "vimcore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/profile.h"

namespace kqz::vim {

// ---- names ---------------------------------------------------------------------

bool ValidUserId(std::string_view id)
{
    // Accepts 1 to 32 ASCII letters, digits and _ $ # -. Since @ and the point are not among them,
    // an id can't be mistaken for a full address.
    if (id.empty() || id.size() > 32)
        return false;
    // The loop variable is unsigned because isalnum is undefined for negative values. The test
    // against 0x80 keeps out letters that a locale might add.
    for (unsigned char c : id)
        if (!(std::isalnum(c) && c < 0x80) && c != '_' && c != '$' && c != '#' && c != '-')
            return false;
    return true;
}

// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through untouched. The
// result serves as the key form of user ids in the settings.
std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return Upper(a) == Upper(b);
}

namespace {

// The length of the UTF-8 character that begins at text[i], 0 when none does.
size_t CharLength(std::string_view text, size_t i)
{
    // The caller must pass i < text.size(). The lead byte gives the length: 0xC3 begins a two-byte
    // character, while a continuation byte such as 0xA9 matches no pattern and gives 0.
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // A character cut off by the end of the text counts as none, which also keeps the loop below
    // inside the text. Lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, so they are
    // refused.
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2))
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// The result is a view into the argument and lives no longer than its text. A carriage return is
// stripped at the end only, which lets files with CRLF line ends be read by line.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// True when the text is at most maxBytes long, counted in bytes and not characters, and has no
// malformed character and no control character. Empty text passes, so callers that need a value
// test for that themselves.
bool PlainText(std::string_view text, size_t maxBytes)
{
    if (text.size() > maxBytes)
        return false;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 0)
            return false;
        if (n == 1 && (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F))
            return false;
        // Steps by whole characters, so CharLength is always asked about the start of the next
        // one.
        i += n;
    }
    return true;
}

bool ValidAddress(std::string_view address)
{
    if (address.empty() || !PlainText(address, 255))
        return false;
    // Blanks and tabs separate the address from the display name in an address book line, so an
    // address can't contain them.
    if (address.find_first_of(" \t<>\"") != std::string_view::npos)
        return false;
    // A name without @ is accepted as it stands. With one, both sides must be non-empty and there
    // must be no second: "a@b" passes, "@b", "a@" and "a@b@c" do not.
    const size_t at = address.find('@');
    if (at == std::string_view::npos)
        return true;
    return at > 0 && at + 1 < address.size() && address.find('@', at + 1) == std::string_view::npos;
}

// Copies as many whole characters as fit in room bytes including the terminator. With room 3, "a"
// followed by a two-byte character gives just "a", because 1 + 2 exceeds the 2 bytes available.
void CopyCut(char *out, size_t room, std::string_view text)
{
    // With no room there is no place even for the terminator, and room - 1 below would wrap around
    // to a huge value.
    if (room == 0)
        return;
    size_t len = 0;
    while (len < text.size()) {
        size_t n = CharLength(text, len);
        // A malformed byte is copied as one unit, so the loop always advances. Text that must be
        // well formed has to be checked or cleaned beforehand.
        if (n == 0)
            n = 1;
        if (len + n > room - 1)
            break;
        len += n;
    }
    if (len > 0)
        std::memcpy(out, text.data(), len);
    out[len] = '\0';
}

// Replaces each malformed byte by _ and each control character by a blank. Every replacement is
// one byte for one byte, so the result has the length of the input and the reserve is enough.
std::string CleanText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F))) {
            out += n == 0 ? '_' : ' ';
            i += n == 0 ? 1 : n;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

// Reduces a given name to its last path component, replaces what doesn't belong in a file name,
// cuts it to maxBytes and trims it. The fallback is returned as passed in, neither cut nor
// checked.
std::string SafeAttachmentName(std::string_view given, std::string_view fallback, size_t maxBytes)
{
    // Both separators count on every platform: "C:\dir\a.txt" and "dir/a.txt" both become "a.txt".
    // A name ending in a separator becomes empty and so leads to the fallback.
    const size_t slash = given.find_last_of("/\\");
    if (slash != std::string_view::npos)
        given.remove_prefix(slash + 1);
    std::string name;
    for (size_t i = 0; i < given.size();) {
        size_t n = CharLength(given, i);
        const auto c = static_cast<unsigned char>(given[i]);
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F || c == ':'))) {
            name += '_';
            i += n == 0 ? 1 : n;
            continue;
        }
        name.append(given.substr(i, n));
        i += n;
    }
    // The buffer holds the whole name and its terminator, and CopyCut is told the smaller of that
    // and maxBytes + 1. NUL bytes became _ in the loop above, so strlen finds the end that CopyCut
    // set.
    std::string cut(name.size() + 1, '\0');
    CopyCut(cut.data(), std::min(maxBytes + 1, cut.size()), name);
    cut.resize(std::strlen(cut.c_str()));
    // Trimming comes after the cut because the cut can leave a blank at the end. The tests for "."
    // and ".." have to see the final form, since cutting or trimming can produce them.
    const std::string_view trimmed = Trim(cut);
    if (trimmed.empty() || trimmed == "." || trimmed == "..")
        return std::string(fallback);
    return std::string(trimmed);
}

// ---- the log -------------------------------------------------------------------

void Log(const std::string &line)
{
    // One lock covers opening, writing and closing, so threads write their lines one after
    // another. The file is opened anew for each line.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string dir = std::string(KqzRootDir()) + "/LOG";
    (void)KqzMakeOwnerFolder(dir.c_str());
    // If the log can't be opened the line is dropped without a report, so logging never fails its
    // caller.
    const int fd = OpenInstallationOutput((dir + "/KQZVIM.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::string text = stamp + line;
    // Control characters become blanks before the line end is added, so text taken from a file or
    // message can't split one entry into several.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    text += '\n';
    (void)WriteAll(fd, text.data(), text.size());
    ::close(fd);
}

// ---- settings ------------------------------------------------------------------

std::string Settings::AddressOf(const std::string &user) const
{
    // User ids are held in upper case, but addresses are formed in lower case: ANNA with domain
    // example gives anna@example.
    std::string lower = user;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower + "@" + domain;
}

// Matches either the bare id or the full address, ignoring ASCII case, and returns the id as
// stored in localUsers, not as the caller wrote it.
std::optional<std::string> Settings::LocalUser(std::string_view nameOrAddress) const
{
    for (const auto &user : localUsers)
        if (EqualNoCase(user, nameOrAddress) || EqualNoCase(AddressOf(user), nameOrAddress))
            return user;
    return std::nullopt;
}

namespace {

// Nothing is returned for any other word, so a caller can tell a mistyped value from "off" and
// keep its default.
std::optional<bool> Flag(std::string_view v)
{
    if (v == "1" || EqualNoCase(v, "yes") || EqualNoCase(v, "on"))
        return true;
    if (v == "0" || EqualNoCase(v, "no") || EqualNoCase(v, "off"))
        return false;
    return std::nullopt;
}

// Colons and brackets are admitted for numeric IPv6 addresses. This checks characters and length
// only, not whether the name is well formed or resolves.
bool ValidHost(std::string_view h)
{
    if (h.empty() || h.size() > 253)
        return false;
    for (unsigned char c : h)
        if (!(std::isalnum(c) && c < 0x80) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
            return false;
    return true;
}

// A store or folder as the file calls take it: plain text, no "..".
bool ValidSystemPath(std::string_view p)
{
    if (p.empty() || !PlainText(p, 200))
        return false;
    size_t start = 0;
    // Checks every part between separators of either kind. "A\..\B" is refused, while "A..B"
    // passes because its dots are only a piece of a part. After the last part, start becomes size
    // + 1 and ends the loop.
    while (start <= p.size()) {
        size_t end = p.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = p.size();
        if (p.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// Never fails as a whole: each bad value adds a line to problems and leaves its field at the
// default, while the other settings still apply. Problems are appended, so the caller's vector is
// not cleared first.
Settings ParseSettings(std::string_view text, std::vector<std::string> &problems)
{
    Settings s;
    const ProfileText profile = ProfileText::Parse(text);
    auto bad = [&](std::string_view app, std::string_view key, std::string_view why) {
        problems.push_back("KQZVIM.INI [" + std::string(app) + "] " + std::string(key) + ": " + std::string(why));
    };
    for (const std::string &key : profile.Keys("Stores")) {
        const std::string value(Trim(profile.Query("Stores", key).value_or("")));
        if (!ValidUserId(key))
            bad("Stores", key, "not a user id");
        else if (!ValidSystemPath(value))
            bad("Stores", key, "not a store path");
        else if (!s.stores.emplace(Upper(key), value).second)
            bad("Stores", key, "a second store for the same user");
    }
    if (auto users = profile.Query("Local", "Users")) {
        // Commas, semicolons and tabs are turned into blanks so that one split serves all. In "a,
        // b" the comma and the blank leave an empty piece between them, which is skipped without a
        // report.
        std::string list = *users;
        for (char &c : list)
            if (c == ',' || c == ';' || c == '\t')
                c = ' ';
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(' ', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string_view id = std::string_view(list).substr(start, end - start);
            if (!id.empty()) {
                if (ValidUserId(id))
                    s.localUsers.insert(Upper(id));
                else
                    bad("Local", "Users", "\"" + std::string(id) + "\" is not a user id");
            }
            start = end + 1;
        }
    }
    if (auto v = profile.Query("Provider", "Domain")) {
        const std::string d(Trim(*v));
        // ValidHost lets through the colon and brackets of a numeric address; a domain is put
        // after the @ of every local address, so they are ruled out here.
        if (ValidHost(d) && d.find_first_of(":[]") == std::string::npos)
            s.domain = d;
        else
            bad("Provider", "Domain", "not a domain name");
    }
    if (auto v = profile.Query("Provider", "AddressBooks")) {
        const std::string d(Trim(*v));
        if (ValidSystemPath(d))
            s.bookFolder = d;
        else
            bad("Provider", "AddressBooks", "not a folder of the root");
    }
    if (auto v = profile.Query("SMTP", "Server")) {
        const std::string h(Trim(*v));
        // An empty server is a valid setting here and replaces the default, unlike an empty domain
        // or book folder, which is reported.
        if (h.empty() || ValidHost(h))
            s.smtpServer = h;
        else
            bad("SMTP", "Server", "not a host name");
    }
    if (auto v = profile.Query("SMTP", "Port")) {
        const std::string p(Trim(*v));
        char *end = nullptr;
        // An empty value never reaches strtol, which leaves end null; the test below checks for
        // empty first and so doesn't dereference it. "25x" is refused because end stops at the x,
        // and 0 and 65536 fall outside the range.
        const long n = p.empty() ? 0 : std::strtol(p.c_str(), &end, 10);
        if (!p.empty() && *end == '\0' && n > 0 && n < 65536)
            s.smtpPort = static_cast<uint16_t>(n);
        else
            bad("SMTP", "Port", "not a port number");
    }
    if (auto v = profile.Query("SMTP", "TLS")) {
        if (auto f = Flag(Trim(*v)))
            s.smtpTls = *f;
        else
            bad("SMTP", "TLS", "neither 0 nor 1");
    }
    if (auto v = profile.Query("SMTP", "Auth")) {
        if (auto f = Flag(Trim(*v)))
            s.smtpAuth = *f;
        else
            bad("SMTP", "Auth", "neither 0 nor 1");
    }
    return s;
}

// Missing is kept apart from Refused so that a caller can treat an absent file differently. A
// reason is set for Refused only, and out is changed only on Ok.
FileRead ReadOwnerOnlyFile(const std::string &hostPath, size_t maxBytes, std::string &out, std::string &why)
{
    struct stat st;
    InstFileStatus status = InstFileStatus::Ok;
    const int fd = OpenInstallationFile(hostPath.c_str(), &st, &status);
    if (fd < 0) {
        if (status == InstFileStatus::NotFound)
            return FileRead::Missing;
        why = status == InstFileStatus::NotRegular ? "not a regular file"
                                                   : std::string("unreadable: ") + std::strerror(errno);
        return FileRead::Refused;
    }
    // Any permission bit for group or others is enough to refuse: mode 0600 passes, 0640 leaves
    // 040 under the mask and does not. The check precedes the read, so nothing is taken from a
    // file that others could have changed.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        why = "not owner-only (it must belong to this user, with no access for group or others)";
        return FileRead::Refused;
    }
    std::vector<uint8_t> bytes;
    // Reads from the descriptor already opened instead of opening the path again, so a file
    // swapped in under that name after the check is not the one read.
    status = ReadOpenedInstallationFile(fd, maxBytes, bytes);
    ::close(fd);
    if (status == InstFileStatus::TooLarge) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
        return FileRead::Refused;
    }
    if (status != InstFileStatus::Ok) {
        why = "unreadable";
        return FileRead::Refused;
    }
    out.assign(bytes.begin(), bytes.end());
    return FileRead::Ok;
}

// Settings with bad entries still return Ok; the entries are logged and skipped. On any other
// result out keeps what it held before.
FileRead ReadSettings(const std::string &hostPath, Settings &out, std::string &why)
{
    std::string text;
    const FileRead r = ReadOwnerOnlyFile(hostPath, kSettingsMaxBytes, text, why);
    if (r != FileRead::Ok)
        return r;
    std::vector<std::string> problems;
    out = ParseSettings(text, problems);
    for (const auto &p : problems)
        Log("skipped: " + p);
    return FileRead::Ok;
}

// ---- address books ------------------------------------------------------------

std::vector<BookEntry> ParseAddressBook(std::string_view text, std::vector<std::string> &problems)
{
    std::vector<BookEntry> entries;
    // Lines are counted from 1 and include blank and comment lines, so the number in a problem is
    // the one an editor shows.
    size_t lineNo = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (line.empty() || line.front() == '#')
            continue;
        // The address ends at the first blank or tab and the rest, trimmed, is the display name:
        // "anna@example Anna B" gives "Anna B". Without a gap the whole line is the address and
        // the display name stays empty.
        const size_t gap = line.find_first_of(" \t");
        const std::string_view address = line.substr(0, gap);
        const std::string_view display = gap == std::string_view::npos ? std::string_view() : Trim(line.substr(gap));
        // Only the first problem of a line is reported, the address before the display name. The
        // line is then dropped whole, so an entry never has a valid address with a damaged name.
        const char *why = !ValidAddress(address)                 ? "not an address"
                          : !PlainText(display, kDisplayNameMax) ? "display name not plain text of at most 63 bytes"
                                                                 : nullptr;
        if (why) {
            problems.push_back("line " + std::to_string(lineNo) + ": " + why);
            continue;
        }
        entries.push_back({std::string(address), std::string(display)});
    }
    return entries;
}

// Works like ReadSettings: skipped lines go to the log with the path of the book, and the rest of
// the book is still returned with Ok.
FileRead ReadAddressBook(const std::string &hostPath, std::vector<BookEntry> &out, std::string &why)
{
    std::string text;
    const FileRead r = ReadOwnerOnlyFile(hostPath, kAddressBookMaxBytes, text, why);
    if (r != FileRead::Ok)
        return r;
    std::vector<std::string> problems;
    out = ParseAddressBook(text, problems);
    for (const auto &p : problems)
        Log("address book " + hostPath + ": skipped " + p);
    return FileRead::Ok;
}

} // namespace kqz::vim
