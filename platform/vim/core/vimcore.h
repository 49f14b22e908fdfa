/*
 * The provider's parts below its entries: the settings and address-book
 * readers, the Maildir store, MIME through GMime and SMTP through libcurl.
 * Each part answers in its own terms; the entries (src/vim.cpp) turn the
 * answers into statuses. Window-free, so the sanitizer tree fuzzes it.
 */
#ifndef KQZ_VIM_CORE_H
#define KQZ_VIM_CORE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::vim {

// ---- names ---------------------------------------------------------------------

// A user id as settings, address books and file names hold it: 1 to 32 of
// A-Z a-z 0-9 _ $ # -. Compared and kept in upper case.
bool ValidUserId(std::string_view id);
std::string Upper(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
// Text of at most maxBytes bytes, valid UTF-8, without control characters.
bool PlainText(std::string_view text, size_t maxBytes);
// A mail address or user id as an address book or a recipient holds it: 1 to
// 255 bytes of plain text without blanks, '<', '>' or '"'; at most one '@',
// with text on both sides when there is one.
bool ValidAddress(std::string_view address);
// Text from outside as a single line of UTF-8: each control character a
// blank, each byte that is no UTF-8 character '_'.
std::string CleanText(std::string_view text);
// The name an attachment from outside is stored under: the last component of
// what the sender gave, control characters, path separators and ':' replaced
// by '_', cut to maxBytes on a character boundary; "." and ".." and an empty
// name become fallback.
std::string SafeAttachmentName(std::string_view given, std::string_view fallback, size_t maxBytes);
// Copies text into a buffer of room bytes, zero-terminated, never cutting a
// UTF-8 character.
void CopyCut(char *out, size_t room, std::string_view text);

// ---- the log -------------------------------------------------------------------

// Appends one line to the root's LOG/KQZVIM.LOG (owner-only). Never given a
// password.
void Log(const std::string &line);

// ---- settings ------------------------------------------------------------------

inline constexpr size_t kSettingsMaxBytes = 256 * 1024;
inline constexpr size_t kAddressBookMaxBytes = 4 * 1024 * 1024;
inline constexpr const char *kSettingsFile = "KQZVIM.INI";

struct Settings {
    std::map<std::string, std::string> stores; // user id (upper case) -> store, a path of the file calls
    std::set<std::string> localUsers;          // upper case
    std::string domain = "localhost";          // users' addresses: <user id in lower case>@<domain>
    std::string bookFolder = "VIM";            // under the root
    std::string smtpServer;                    // empty: no SMTP (local delivery only)
    uint16_t smtpPort = 25;
    bool smtpTls = false;  // STARTTLS required
    bool smtpAuth = false; // the server wants a name and password

    std::string AddressOf(const std::string &user) const;
    // The local user whose id or address this is, upper case.
    std::optional<std::string> LocalUser(std::string_view nameOrAddress) const;
};

// Parses settings text; every entry checked, a bad one skipped with its reason
// in problems.
Settings ParseSettings(std::string_view text, std::vector<std::string> &problems);

enum class FileRead { Ok, Missing, Refused };
// Reads a file of the installation: regular only, opened without blocking,
// at most maxBytes, owned by this user and owner-only (no access for group or
// others). Refused with the reason in why.
FileRead ReadOwnerOnlyFile(const std::string &hostPath, size_t maxBytes, std::string &out, std::string &why);
// The root's KQZVIM.INI; problems logged.
FileRead ReadSettings(const std::string &hostPath, Settings &out, std::string &why);

// ---- address books ------------------------------------------------------------

inline constexpr size_t kDisplayNameMax = 63; // fits the 64-byte display fields

struct BookEntry {
    std::string address;
    std::string display; // may be empty
};
// One entry a line: the address, blanks, then the display name (the rest of
// the line, trailing blanks removed). Blank lines and lines beginning with
// '#' are comments. A bad entry is skipped with its line number in problems.
std::vector<BookEntry> ParseAddressBook(std::string_view text, std::vector<std::string> &problems);
FileRead ReadAddressBook(const std::string &hostPath, std::vector<BookEntry> &out, std::string &why);

// ---- Maildir -------------------------------------------------------------------

struct StoredMessage {
    std::string key;  // the unique part of the file name (before ":2,")
    std::string path; // host path of the file now
    bool unread = true;
    time_t arrived = 0;
};
// The messages of new and cur, in the order they arrived (then by name).
// Missing folders read as empty.
std::vector<StoredMessage> ListMaildir(const std::string &dir);
// Where the message with key is now; nullopt when it is gone.
std::optional<StoredMessage> FindInMaildir(const std::string &dir, const std::string &key);
// Moves a message of new into cur and flags it seen.
bool MarkSeen(const std::string &dir, StoredMessage &msg);
// Makes tmp, new and cur (owner-only) when missing.
bool MakeMaildir(const std::string &dir);
// A name no other delivery makes: seconds.M<micro>P<pid>Q<count>R<random>.host
std::string UniqueName();

enum class WriteResult { Ok, DiskFull, Failed };
// Delivers as a local delivery agent does: write fills a new file in tmp
// (returning false to give up), which is then renamed into new. Nothing is
// left in tmp on failure.
WriteResult Deliver(const std::string &dir, const std::function<WriteResult(int fd)> &write);
// Writes all of data to fd.
WriteResult WriteAll(int fd, const void *data, size_t size);
// Copies the rest of fd in to fd out.
WriteResult CopyFd(int in, int out);

// ---- MIME ----------------------------------------------------------------------

void InitMime(); // once per process, any thread

struct Outgoing {
    std::string from;
    std::vector<std::string> to, cc; // addresses
    std::string subject;             // UTF-8
    uint16_t priority = 1;           // 0 low, 1 normal, 2 high
    std::string note;                // UTF-8
    std::vector<std::string> files;  // host paths, read as the message is written
    std::vector<std::string> names;  // the attachments' names, one per file
};
// Writes the message to fd (files streamed); Failed when a file cannot be
// read, DiskFull when fd is full.
WriteResult WriteMessage(const Outgoing &msg, int fd);

struct Summary {
    std::string sender, subject; // UTF-8
    uint16_t priority = 1;
    time_t date = 0; // 0: none readable
    bool readable = true;
};

struct ItemSink {
    // Called with each piece of decoded data; false stops the writing.
    std::function<bool(const void *, size_t)> write;
};

class Received {
public:
    // Parses the message in data (a file's whole contents or a mapping of it).
    explicit Received(std::string_view data);
    // Parses the message in the file fd (taken over and closed); its parts
    // are read from the file as they are needed, never held whole.
    explicit Received(int fd);
    ~Received();
    Received(const Received &) = delete;
    Received &operator=(const Received &) = delete;

    const Summary &Head() const { return head_; }
    bool Readable() const { return head_.readable; }
    // The note, line ends as single line feeds; a message that cannot be read
    // gets a note saying so.
    const std::string &Note() const { return note_; }
    size_t AttachmentCount() const { return parts_.size(); }
    const std::string &AttachmentName(size_t i) const { return names_[i]; }
    // The decoded size of attachment i.
    uint64_t AttachmentSize(size_t i) const;
    // Streams attachment i's decoded data into sink; false when the sink stopped.
    bool WriteAttachment(size_t i, const ItemSink &sink) const;

private:
    void Parse(void *stream);   // GMimeStream, taken over
    void *message_ = nullptr;   // GMimeMessage
    std::vector<void *> parts_; // GMimePart, held
    std::vector<std::string> names_;
    Summary head_;
    std::string note_;
};

inline constexpr const char *kUnreadableNote =
    "This message cannot be received: the mail system cannot read its contents. It stays in the inbox.\n";

// ---- SMTP ----------------------------------------------------------------------

enum class SmtpResult { Ok, LoginDenied, Refused, NoServer, Failed };
struct SmtpLogin {
    std::string name, password; // empty: no AUTH
};
// Signs on (EHLO, STARTTLS when asked, AUTH when a name is given) and off,
// to check a name and password.
SmtpResult SmtpCheckLogin(const Settings &s, const SmtpLogin &login, std::string &detail);
// Sends the message in fd (LF line ends; sent with CRLF) from from to rcpts;
// refused names the recipients the server refused.
SmtpResult SmtpSend(const Settings &s, const SmtpLogin &login, const std::string &from,
                    const std::vector<std::string> &rcpts, int fd, std::vector<std::string> &refused,
                    std::string &detail);

} // namespace kqz::vim

#endif
