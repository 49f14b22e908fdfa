/*
 * Creation of a new library database: the thirty catalogue tables, their keys
 * and indexes, and the default rows, written in one unit of work on the
 * calling thread's database connection (kqz/sql.h). Either everything is
 * there afterwards or nothing is: any failing statement rolls the whole unit
 * back, tables included. The database install worker calls the same routine.
 *
 * Patron passwords are stored as a salted slow hash (Argon2id) of the 8-byte
 * enciphered value that the client sends; the two initial passwords are
 * installation settings that the caller must supply.
 *
 * Those values are enciphered with the installation's key (KQZOCMN.KEY), so
 * the database is bound to it: creation makes the key when the root has none
 * (the only process besides the installation that does) and records its
 * fingerprint in a table of its own, QDTINSTKEY (one row). The table stands
 * apart from the catalogue tables so that none of their readers, loaders or
 * layouts changes. A server checks the record before it believes a password
 * (CheckInstallationKey).
 */
#ifndef KQZ_LIBDB_H
#define KQZ_LIBDB_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::libdb {

inline constexpr int kCatalogueTables = 30;
// Room for an Argon2id string (libsodium's crypto_pwhash_STRBYTES less its terminator).
inline constexpr int kPasswordHashWidth = 127;

struct CreateSettings {
    // Install-time widths: ItemName of items and tombstones, property Value, Name and
    // Directory of named items.
    int label_length = 50;
    int value_length = 100;
    int name_length = 80;
    int directory_length = 120;
    std::string creator;         // qualifier of QDTQDTABLES names; empty: the process's user
    std::string objserver_db;    // object server 1's database name, up to 8, may be empty
    bool import_samples = false; // registers AVT00001 .. AVT00007
    bool sample_data = false;    // with import_samples, registers AVT00008 too
    // The initial clear passwords of KQZ$PUBLIC and KQZADMIN: required, no default.
    std::string public_password;
    std::string admin_password;
    // Told, when set, before each table is made and before each group of default rows
    // (the table the rows go into) is written: an install program's progress.
    std::function<void(std::string_view table, bool rows)> on_step;
};

struct CreateFailure {
    int32_t sqlcode = 0;
    std::string step;    // the table being created or filled
    std::string message; // the database's text
};

// Creates the schema and default rows on the calling thread's connection and commits.
// 0 on success; else the failing code (everything rolled back), with failure filled.
// -1 when a setting is missing or out of range, or when the root's installation key can be
// neither read nor made (nothing run). Makes the key when the root has none.
int32_t CreateLibraryDatabase(const CreateSettings &settings, CreateFailure *failure = nullptr);

// Starts using the named database on the calling thread in shared mode, as
// kqz::sql::StartUsing does, making it first when it does not exist (on SQLite its
// folder and file, owner-only; on PostgreSQL its schema). The creation of a library
// database is the one place that makes a database: every other open of a missing one
// is refused with kqz::sql::kNoSuchDatabase.
int32_t StartUsingNewDatabase(std::string_view name);

// The names of the catalogue tables in creation order.
const std::vector<std::string_view> &CatalogueTables();

// Whether the calling thread's database holds the catalogue: false for a database that
// opens but was never made a library database (a database file or schema without its
// tables), true otherwise, a failure to ask included (the caller's next read reports
// it). Ends the unit of work the question began.
bool HoldsCatalogue();

// The table of units of work committed here that an object server has not confirmed
// (LdbInsertUnsettled, kqzldb.h): no catalogue table, so no client query reads it.
inline constexpr const char *kUnsettledTable =
    "CREATE TABLE KQZUNSETTLED (OWNER INTEGER NOT NULL, UNITNUM INTEGER NOT NULL, OBJSERVCODE SMALLINT NOT NULL, "
    "SEQNUM INTEGER NOT NULL, CHANGEKIND SMALLINT NOT NULL, ITEMID CHAR(16) NOT NULL, REPTYPE CHAR(8) NOT NULL, "
    "PARTNUM INTEGER NOT NULL, COLLNAME VARCHAR(44) NOT NULL, OLDLEN INTEGER NOT NULL, OLDFLAGS SMALLINT NOT NULL, "
    "OLDCHANGED CHAR(26) NOT NULL, OLDLOC VARCHAR(98) NOT NULL, OWNNAME SMALLINT NOT NULL, "
    "OBJECTNAME CHAR(44) NOT NULL, OBJECTKEY CHAR(44) NOT NULL, DISCARDFLAGS SMALLINT NOT NULL, "
    "NEWCHANGED CHAR(26) NOT NULL DEFAULT '', PRIMARY KEY(OWNER, UNITNUM, OBJSERVCODE, SEQNUM))";
// What a record made before the replaced part's new change stamp was kept lacks.
inline constexpr const char *kUnsettledNewChanged =
    "ALTER TABLE KQZUNSETTLED ADD COLUMN NEWCHANGED CHAR(26) NOT NULL DEFAULT ''";

// The table that records the installation key's fingerprint.
inline constexpr std::string_view kKeyTable = "QDTINSTKEY";

// Whether the calling thread's database was made under the root's installation key.
enum class KeyVerdict {
    kMatches,
    kDiffers,       // made under another key: every password would look wrong
    kNoKey,         // the root's key file is missing or unusable (code: its CMN_KEY_ code)
    kNotRecorded,   // a database made before the key was recorded (RecordInstallationKey)
    kDatabaseError, // the record could not be read (code: the SQL code)
};
struct KeyCheck {
    KeyVerdict verdict = KeyVerdict::kDatabaseError;
    int32_t code = 0;
};
// Reads the record on the calling thread's connection (inside its unit of work) and
// compares it with the root's key; the slow comparison is paid once per process.
KeyCheck CheckInstallationKey();
// Records the root's key for a database made before the record existed, on the calling
// thread's connection, and commits: the administrator's step after making sure that the
// root's key file is the one the database's passwords were made under. Never makes a key.
// 0; kDuplicateKey (nothing changed) when a key is recorded already; -1 without a usable
// key (failure says why); else the failing SQL code (rolled back).
int32_t RecordInstallationKey(CreateFailure *failure = nullptr);

// The 8-byte value a client sends for a clear password: upper-cased, at most 8
// characters, zero-filled, enciphered with the installation's key. 0 or CmnEncrypt's code.
int32_t EncipherPassword(std::string_view clear, uint8_t out[8]);
// New password hashes: Argon2id, 2 passes over 19 MiB (the smallest memory-hard setting
// the usual guidance recommends; a logon pays one verification of it).
inline constexpr unsigned long long kHashPasses = 2;
inline constexpr size_t kHashMemory = 19u << 20;
// The stored form of an enciphered password; empty when hashing failed.
std::string HashPassword(std::span<const uint8_t, 8> enciphered);
// Verifies with the parameters the stored text names, whatever they are.
bool VerifyPassword(std::string_view stored, std::span<const uint8_t, 8> enciphered);
// Whether a stored hash was made with other parameters than new ones.
bool PasswordNeedsRehash(std::string_view stored);

// ---- The bind list of a library server --------------------------------------------
// BIND/<server>.BSP under the root names the bind files the database bind step
// prepares, one a line, each line after the first beginning with "+": the
// server's own packages, then the bind file of every generated module. The
// jobber rewrites it at every start; until one has, the creation tool writes
// the default list (the server's own packages alone).

// Whether a server name may name files: 1 to 35 letters, digits and "_$#@-".
bool IsServerFileName(std::string_view server);
// <root>/BIND/<server>.BSP.
std::string BindListPath(std::string_view server);
// The folder of a server's generated modules: <root>/<server>/DLL/.
std::string ModuleDirectory(std::string_view server);
// The list's text: the server's own packages, then one line per module bind
// file (a full path).
std::string BindListText(const std::vector<std::string> &moduleBindFiles);
enum class BindListRc { kOk, kNotCreated, kNotWritten };
// Replaces the list whole (a reader never sees half of one), making BIND/ when
// it is missing. With onlyIfMissing an existing list stays as it is.
BindListRc WriteBindList(std::string_view server, const std::string &text, bool onlyIfMissing = false);

} // namespace kqz::libdb

#endif
