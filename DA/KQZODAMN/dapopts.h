/*
 * The request daemon's command line, usage text and numbered log texts.
 *
 * KQZODAMN [-d] [-t<milliseconds>] [-h] [-s]: an argument is an option when
 * it begins with '-' or '/' and has at least one more character; its letter
 * counts case-insensitively, anything else is ignored. -t reads a decimal
 * number right after the letter; a value below 1 (or none) is 0.
 */
#ifndef KQZ_DAPOPTS_H
#define KQZ_DAPOPTS_H

#include "kqz/dos_base.h"

#include <cstdio>

namespace kqz::damn {

constexpr ULONG kDefaultIdleMs = 5000;
// How long the daemon keeps a part that nobody comes for: one a client handed
// over for storing whose request never came, or one received for the
// workstation that no client took (the setting KQZNOLSTHOLDMS, milliseconds).
constexpr const char kHoldSetting[] = "KQZNOLSTHOLDMS";
constexpr ULONG kDefaultHoldMs = 600000;

struct Options {
    bool debug = false;
    ULONG idleMs = kDefaultIdleMs; // -t: how long a kept library-server session may idle
    bool singleThread = false;     // -s: a worker keeps its session between transactions
    bool help = false;
    ULONG holdMs = kDefaultHoldMs; // KQZNOLSTHOLDMS
};

Options ParseOptions(int argc, const char *const *argv);
// The daemon's settings (its environment) into the options.
void ReadSettings(Options &o);

// Writes the usage text that -h asks for.
void PrintUsage(std::FILE *to);

// The numbered texts of the daemon's log KQZODAMN.LOG (component "DA").
enum LogText : ULONG {
    kLogBlank = 0,
    kLogNoLibraryServer = 1,
    kLogNoBlobSpace = 2,
    kLogNoBlob = 3,
    kLogNoStorage = 4,
    kLogNoRequestBlock = 5,
    kLogSendFailed = 6,
    kLogCannotName = 7,
    kLogUpdateFailed = 8,
    kLogDroppedLine = 9,
    kLogSaveFailed = 10,
    kLogNoWorkQueue = 11,
    kLogNoSelf = 12,
    kLogNoInit = 13,
    kLogNoDestroyQueue = 14,
    kLogNoStoreDisconnect = 15,
    kLogNoIsolator = 16,
    kLogNoServer = 17,
    kLogEndpointTrace = 18,
    kLogWorkerTrace = 19,
    kLogBadMessage = 20,
    kLogNoSyncQueue = 21,
    kLogTerminated = 22,
    kLogNoClient = 23,
    kLogNoNetId = 24,
    kLogTextCount
};

extern const char *const kLogTable[kLogTextCount + 1];

constexpr const char kLogComponent[] = "DA";
constexpr const char kLogFile[] = "KQZODAMN.LOG";

} // namespace kqz::damn

#endif
