// The fax background program's command line and the password it names.
//
// Each option is a slash, a letter in either case, a colon or an equals sign
// and the value: /D trace, /L library, /U user id, /P where the password is,
// never the password itself: /P:FILE names an owner-only file whose first
// line is the password, /P:- reads it from standard input. The options are
// read only when at least three are given, and only when all of them are well
// formed; with /L, /U and /P the program logs on without a dialog.
#ifndef KQZ_FXBPCMD_H
#define KQZ_FXBPCMD_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kqz::fxbp {

// Values are kept in fields of this many bytes, the terminating zero included.
inline constexpr size_t kValueField = 128;

// Why the options do not lead to a logon without the dialog.
enum class CommandFault {
    None,
    TooFew,        // fewer than three options: the dialog, nothing reported
    UnknownOption, // a letter other than D, L, P, U, or an option out of form (problem 6960)
    TooLong,       // a value longer than its field (refused with a message)
    Incomplete,    // one of /L, /U, /P missing
};

struct CommandLine {
    bool trace = false;
    std::string library;      // upper-cased
    std::string userId;       // upper-cased
    std::string passwordFrom; // the /P value as given: a file, or "-"
    CommandFault fault = CommandFault::TooFew;
    std::string faultOption; // the option that was refused
};

CommandLine ParseCommandLine(const std::vector<std::string> &args);

enum class PasswordFault {
    None,
    NotAFile,   // neither an existing regular file nor "-": refused, the dialog shows
    NotPrivate, // a file others may read or write, or not the user's own
    Unreadable,
    Empty,
    TooLong,
};

// The password that /P names, upper-cased: from the file's first line, or from
// the first line of in for "-". The caller wipes it after the logon.
PasswordFault ReadPassword(const std::string &from, std::FILE *in, std::string &password);

// Wipes a secret in place before it goes.
void Wipe(std::string &secret);

} // namespace kqz::fxbp

#endif
