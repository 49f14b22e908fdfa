/*
 * The library database install: what KQZOLLDB checks before anything is
 * made, the database operations it needs beside the database layer's own,
 * and the worker that creates, fills and imports a new library database.
 *
 * Nothing here touches a window: the worker tells what it does through a
 * Reporter, which the program turns into posted window messages (attended)
 * or into the error log and the status file (unattended).
 */
#ifndef KQZ_DBINST_H
#define KQZ_DBINST_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::dbinst {

// ---- Messages of the database install (KQZOINMS.MSG) -----------------------------
inline constexpr uint32_t kMsgDone = 2102;
inline constexpr uint32_t kTextStartManager = 2103;
inline constexpr uint32_t kTextConfigManager = 2104;
inline constexpr uint32_t kTextCreating = 2105;
inline constexpr uint32_t kTextConfigDatabase = 2106;
inline constexpr uint32_t kTextBinding = 2107;
inline constexpr uint32_t kTextStartUsing = 2108;
inline constexpr uint32_t kTextTable = 2109;
inline constexpr uint32_t kTextRows = 2110;
inline constexpr uint32_t kTextStopManager = 2111;
inline constexpr uint32_t kTextStopUsing = 2112;
inline constexpr uint32_t kTextManagerRunning = 2113;
inline constexpr uint32_t kTextDropping = 2114;
inline constexpr uint32_t kTextDropped = 2115;
inline constexpr uint32_t kTextFinished = 2116;
inline constexpr uint32_t kTextImporting = 2117;
inline constexpr uint32_t kMsgSampleData = 4676;
inline constexpr uint32_t kMsgAskCreate = 8905;
inline constexpr uint32_t kMsgNoWindow = 8914;
inline constexpr uint32_t kMsgReplace = 8917;
inline constexpr uint32_t kMsgFailed = 8918;
inline constexpr uint32_t kMsgBadArgument = 8919;
inline constexpr uint32_t kMsgTooManyArguments = 8920;
inline constexpr uint32_t kMsgManagerStart = 8922;
inline constexpr uint32_t kMsgManagerStop = 8923;
inline constexpr uint32_t kMsgManagerConfig = 8924;
inline constexpr uint32_t kMsgDatabaseConfig = 8925;
inline constexpr uint32_t kMsgCreate = 8926;
inline constexpr uint32_t kMsgBind = 8927;
inline constexpr uint32_t kMsgStartUsing = 8928;
inline constexpr uint32_t kMsgStopUsing = 8929;
inline constexpr uint32_t kMsgStatement = 8930;
inline constexpr uint32_t kMsgDrop = 8931;
inline constexpr uint32_t kTextExists = 8932;
inline constexpr uint32_t kMsgBindFailed = 8955;
inline constexpr uint32_t kMsgIncomplete = 8961;
inline constexpr uint32_t kMsgStatusRequest = 8965;
inline constexpr uint32_t kMsgCurrentUser = 8966;
inline constexpr uint32_t kMsgImportLine = 8967;
inline constexpr uint32_t kMsgImport = 8968;
inline constexpr uint32_t kMsgCommand = 8969;
inline constexpr uint32_t kMsgNoImportList = 8970;
inline constexpr uint32_t kMsgInvalid = 8975;
inline constexpr uint32_t kMsgBadDrive = 8976;
inline constexpr uint32_t kMsgBadObjectName = 8979;
inline constexpr uint32_t kMsgBadLibraryName = 8980;
inline constexpr uint32_t kMsgSameNames = 8981;

// ---- The parameters' checks --------------------------------------------------------

// The install widths and their ranges (the dialog's spin fields).
struct Range {
    int low, high;
    bool Holds(int v) const { return v >= low && v <= high; }
};
inline constexpr Range kLabelRange{25, 50};
inline constexpr Range kValueRange{1, 100};
inline constexpr Range kNameRange{25, 80};
inline constexpr Range kDirectoryRange{1, 120};
inline constexpr size_t kMaxDatabaseName = 8;
inline constexpr size_t kMaxComment = 30;

// The database name upper-cased (a to z only).
std::string UpperName(std::string_view name);
// 1 to 8 characters, the first among first, all among rest (the resource
// module's two sets); compared upper-cased.
bool ValidDatabaseName(std::string_view name, std::string_view first, std::string_view rest);
// The usual decimal conversion: leading digits, anything else 0.
int DecimalValue(std::string_view text);
// A drive a database may lie on: C: to Z: that the root's drive table names
// or DRIVES/<letter> holds.
bool UsableDrive(char letter);
// A PostgreSQL connection text that carries no password.
bool ConnectionWithoutPassword(std::string_view conninfo);

// ---- The install parameters ---------------------------------------------------------

struct InstallParams {
    std::string libraryDb; // upper case, up to 8
    std::string objectDb;  // upper case, up to 8
    std::string comment;   // up to 30
    char drive = 'C';
    int labelLength = kLabelRange.high;
    int valueLength = kValueRange.high;
    int nameLength = kNameRange.high;
    int directoryLength = kDirectoryRange.high;
    std::string errorText; // the last error report: "\n<message>\n<explanation>"
    bool replace = false;
    bool stopManager = true;
    std::string root;   // the installation's folder (BIND/, DATA/, BIN/ under it)
    std::string runDir; // the run's own folder for result and message files
    bool import = true;
    bool sampleData = false;
    // The initial passwords of KQZ$PUBLIC and KQZADMIN, read from owner-only files.
    std::string publicPassword, adminPassword;
    // The PostgreSQL connection of the library database; empty: SQLite under the root.
    std::string pgConnection, pgSchema;
};

// ---- Database operations beside the layer's own -------------------------------------

// Codes of the operations.
inline constexpr int32_t kExists = -1005;         // create: the database is there
inline constexpr int32_t kManagerRunning = -1026; // start: already started (counts as success)
inline constexpr int32_t kConfigWarning = 1482;   // a configuration update that counts as success

// Names where the database lives for the calling process (SQLite under the root, or
// the schema of the PostgreSQL connection), as the library server will look for it.
void NameDatabase(const InstallParams &p);
// The manager: nothing on SQLite; on PostgreSQL the server must answer.
int32_t StartManager(const InstallParams &p);
int32_t StopManager();
// Configuration updates: accepted, with no effect on either backend.
int32_t UpdateManagerConfiguration();
int32_t UpdateDatabaseConfiguration(std::string_view name);
// Makes the database: kExists when it is there. Leaves the thread using nothing.
int32_t CreateDatabase(const InstallParams &p);
// Removes the database whole (its file or its schema with its reader role).
int32_t DropDatabase(const InstallParams &p);
// The status request: success when the thread uses a database.
int32_t StatusRequest();
// The authorisation name: PostgreSQL's current_user; on SQLite the root owner's login name.
int32_t AuthorisationName(std::string &name);
// The database's explanation of the calling thread's last result (up to 511 characters).
std::string Explain();

// ---- The worker ---------------------------------------------------------------------

class Reporter {
public:
    virtual ~Reporter() = default;
    // A progress text (message number and its insert).
    virtual void Text(uint32_t message, const std::string &insert) = 0;
    virtual void Increment(int points) = 0;
    // An error report, the text in p.errorText.
    virtual void Error(const InstallParams &p) = 0;
    // The database exists and the replace flag is clear: the user is asked.
    virtual void AskReplace(InstallParams &p) = 0;
    // The run ended (with success, or after the error was reported).
    virtual void Close() = 0;
};

enum class Outcome {
    kDone,
    kFailed, // an error was reported
    kAsked,  // the database exists; the user decides
};

// The run. With no window the reporter's AskReplace is never called: an
// existing database is dropped and made again.
Outcome RunWorker(InstallParams &p, Reporter &r, bool attended);

} // namespace kqz::dbinst

#endif
