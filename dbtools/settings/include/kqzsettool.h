/*
 * What the settings dump and copy programs share: their administrator's
 * options, the password file, the random logon name, the texts of the
 * configuration manager's codes, and a configuration session that acts for
 * the administrator by the ticket of that administrator's library logon.
 *
 * Another user's settings are only the administrator's to read, so both
 * programs log on to a library first and present that logon's ticket; the
 * password comes from an owner-only file or standard input, never from the
 * command line, and is wiped as soon as the logon has used it.
 */
#ifndef KQZSETTOOL_H
#define KQZSETTOOL_H

#include "kqzcnftk.h"
#include "kqzfmrec.h"
#include "kqzlm.h"

#include "kqz/dos_base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kqz::settool {

// The administrator's options, which come before the programs' own arguments.
struct AdminOptions {
    std::string admin;        // -U
    std::string passwordFile; // -P: a path, or "-" for standard input
    std::string library;      // -L: the library to log on to (the dump program's)
};

// Takes the options at the front of argv. *first is the index of the first
// of the program's own arguments. False, with *why, for an option without its
// value or an option given twice.
bool ParseOptions(int argc, char **argv, bool takesLibrary, AdminOptions *o, int *first, std::string *why);

// The longest password file read.
inline constexpr size_t kMaxPasswordFile = 256;
// The password of the first line of the file (or of standard input for "-").
// False, with *why, for a file that is missing, no regular file, not the
// caller's, readable or writable by anyone else, empty or too long.
bool ReadPassword(const std::string &file, std::string *password, std::string *why);

// Eight capital letters from A to P, as the programs' configuration logons
// are named; name holds 9 bytes.
void MakeRandomLogonName(char *name);

// The configuration manager's built-in text for a code.
const char *CnfBuiltInText(APIRET code);
// The explanation of a configuration-manager code on standard error.
void ShowCnfError(APIRET code, const char *operation);

// The client's main settings item for a library server: empty when the
// client keeps no settings for it (a name of more than 8 characters).
std::string SettingsItem(const std::string &server);

// The configuration server the copy program names.
inline constexpr const char *kConfigServer = "KQZOCSVR";

// The code given for a library server whose settings the client never keeps.
inline constexpr int kServerNameLong = 5433;

// What the session calls to take and present the ticket: Qx3GetConfigTicket
// and CnfPresentTicket unless a test puts others in their place to see a
// refused ticket fetched anew.
struct TicketCalls {
    LONG (*get)(SIMSESSION *, CNFTICKET *, RCSTRUCT *);
    APIRET (*present)(LSTSESSION *, const CNFTICKET *);
};
TicketCalls DefaultTicketCalls();

// A configuration session acting for the administrator.
class AdminSession {
public:
    explicit AdminSession(TicketCalls calls = DefaultTicketCalls()) : calls_(calls) {}
    ~AdminSession();
    AdminSession(const AdminSession &) = delete;
    AdminSession &operator=(const AdminSession &) = delete;

    // Logs on to the library and takes that logon's ticket, which must carry
    // the right to other users' records. The password is wiped. False with
    // *why.
    bool LogOnLibrary(const std::string &library, const std::string &admin, std::string *password, std::string *why);
    // The whole logon of a program: the options -U and -P are there, the
    // password file passes and the library logon succeeds; else false, with
    // the reason on standard error after the program's name.
    bool LogOn(const AdminOptions &o, const std::string &library, const char *self);
    // Opens the configuration session (server none: the default one) under
    // the name and presents the ticket: 0 or the manager's code.
    APIRET Open(const char *server, const char *name);
    // Ends the configuration session: 0 or the manager's code.
    APIRET Close();

    // Each repeats a request refused for an expired ticket once, with a
    // fresh ticket.
    APIRET Read(const std::string &list, const std::string &group, const std::string &item, size_t n,
                std::vector<uint8_t> *out);
    APIRET Write(const std::string &list, const std::string &group, const std::string &item,
                 const std::vector<uint8_t> &data);
    APIRET Query(const std::string &list, std::vector<std::pair<std::string, std::string>> *pairs);

private:
    bool FetchTicket();
    APIRET Present();
    template <typename Call>
    APIRET Retried(Call call);

    TicketCalls calls_;
    SIMSESSION *library_ = nullptr;
    LSTSESSION *cnf_ = nullptr;
    CNFTICKET ticket_{};
    bool haveTicket_ = false;
};

} // namespace kqz::settool

#endif
