/*
 * The recovery program's command line.
 *
 *   KQZOLBRC ServerName [ConfigurationID]     staging-area recovery
 *   KQZOLBRC /D server [/C config] [/U user] [/P password] [/A ONLINE|GET_IT]
 *            [/B YYYY-MM-DD-HH.MM] [/E YYYY-MM-DD-HH.MM] [/F report] [/R TRUE|FALSE]
 *            [/V volume...] [/S] [/T]
 *
 * An option is '/' or '-' and a letter in either case; a value is the next
 * argument (an option that needs one and is the last argument does nothing).
 * Every error shows its own box and then the usage, and the program ends with
 * 9874. The report file defaults to KQZOLBRC.DAT in KQZSTUFF, or in the root's
 * LOG directory when KQZSTUFF is unset or empty: never the file system's root.
 */
#ifndef KQZ_RCOPTIONS_H
#define KQZ_RCOPTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqz::rc {

inline constexpr uint16_t kRcBadParameter = 9874;
inline constexpr uint16_t kRcNoMemory = 9886;

inline constexpr uint32_t kAccessOnline = 2;
inline constexpr uint32_t kAccessGetIt = 1;
inline constexpr int32_t kOnlineMountTimeout = 30000;
inline constexpr int32_t kNoMountTimeout = -1;

inline constexpr std::size_t kServerMax = 35;
inline constexpr std::size_t kConfigMax = 16;
inline constexpr std::size_t kUserMax = 30;
inline constexpr std::size_t kReportPathMax = 259;
inline constexpr std::size_t kVolumeMax = 44;
inline constexpr std::size_t kTimeStampPrefix = 16; // "YYYY-MM-DD-HH.MM"
inline constexpr const char *kTimeStampTail = ".00.000000";
inline constexpr const char *kDefaultConfig = "OKVCONFIG";
inline constexpr const char *kReportFileName = "KQZOLBRC.DAT";
inline constexpr const char *kNullCredential = "NULL";

// Resource strings of KQZOLBRS the program shows.
enum RcString : uint32_t {
    kStrDefaultConfig = 301,
    kStrColon = 330,
    kStrTitle = 372,
    kStrFailedWith = 374,
    kStrSucceeded = 376,
    kStrUsage = 377,
    kStrInMinutes = 378,
    kStrExpectedDelimiter = 379,
    kStrExpectedDesignator = 390,
    kStrExpectedAccess = 391,
    kStrExpectedServer = 392,
    kStrExpectedConfig = 393,
    kStrExpectedDate = 394,
    kStrExpectedReport = 395,
    kStrExpectedRecovery = 396,
    kStrResultsInFile = 410,
};

struct RecoveryOptions {
    std::string server;
    std::string config = kDefaultConfig;
    uint32_t access = kAccessOnline;
    int32_t mountTimeout = kOnlineMountTimeout;
    std::string begin, end; // 26 characters when given
    std::vector<std::string> volumes;
    bool volumesGiven = false;
    std::string report;
    std::string user = kNullCredential;
    std::string password = kNullCredential;
    bool deleteRows = false;     // /R TRUE
    bool fromFirst = false;      // /T
    bool volumeRecovery = false; // /S
};

// The resource text of a string id and the message box the parse shows.
struct OptionUi {
    std::function<std::string(uint32_t)> text;
    std::function<void(const std::string &caption, const std::string &message)> box;
};

// The report file's default place (see above).
std::string DefaultReportPath();

// Reads the arguments after the program name. 0, or 9874 after the boxes
// (the option's own and the usage).
uint16_t LbsParseRecoveryOptions(const std::vector<std::string> &args, RecoveryOptions &out, const OptionUi &ui);

// The usage box's text: "<374> 9874 <377>".
std::string UsageText(const OptionUi &ui);

} // namespace kqz::rc

#endif
