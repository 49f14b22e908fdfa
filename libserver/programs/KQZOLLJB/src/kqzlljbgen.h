// The attribute-table module generator of the jobber: from the definition of
// an index class it writes the module's C++ source and bind file, builds them
// with the installed compiler (compile, link, bind), loads the module and
// records the outcome in the class's bookkeeping, where the loading helpers of
// the order processing find it.
//
// Nothing from outside reaches a generated file unchecked: every text in it is
// a fixed line of ours, a number formatted here, or a name that passed
// IsGeneratedName (a table name must be "AVT" and five digits). Class names,
// keywords and values never reach it, so the same class always gives the same
// source, byte for byte.
#ifndef KQZ_LLJBGEN_H
#define KQZ_LLJBGEN_H

#include "kqzlljb.h"

#include "kqz/sqladmin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::lljb {

// Codes of the generator and its build.
constexpr int32_t kRcGenRead = 7348, // the attribute list not read or the source not written
    kRcGenBadName = 7349,            // secondary of 7348: a name or number the generator refuses
    kRcGenOpen = 7350, kRcGenWrite = 7351, kRcGenClose = 7352, kRcGenOpenSource = 7353,
                  kRcGenLength = 7354, // a character attribute's maximum length out of its limit
    kRcGenType = 7355,                 // an unknown type code
    kRcRunQueue = 7356, kRcRunStart = 7358, kRcRunExit = 7362, kRcCompileRun = 7365, kRcCompileExit = 7366,
                  kRcBindReach = 7367, kRcBindStatement = 7368, kRcLinkRun = 7369, kRcLinkExit = 7370,
                  kRcCompileLong = 7372, kRcLinkLong = 7373, kRcBindLong = 7374, kRcBuilding = 7376,
                  kRcNoRuntimeLib = 7405, kRcNoDatabaseLib = 7406, kRcNoMessage = 7449, kRcGenReport = 7634,
                  kRcAncestorCursor = 7630;
// Events to the consumer around one build.
constexpr uint16_t kEvBuildStarted = 10047, kEvBuildEnded = 10048;
// Capacities of one module.
constexpr int kMaxOwnAttrs = 100, kMaxInheritedAttrs = 100, kMaxAncestors = 100;
// The longest path a build step may name.
constexpr size_t kMaxCommandPath = 256;

// One attribute as the module serves it: the type is odd when the class does
// not require it; for DECIMAL the lengths are precision and scale.
struct GenAttr {
    int16_t id = 0;
    int32_t type = 0;
    int16_t maxLen = 0;
    int16_t minLen = 0;
};

// One attribute table: the class, its table, its own attributes.
struct GenTable {
    int16_t classId = 0;
    std::string table;
    std::vector<GenAttr> attrs;
};

// A class to generate: its module name, its own table and its ancestors,
// parent first up to the root.
struct GenClass {
    std::string module;
    GenTable own;
    std::vector<GenTable> ancestors;
};

struct GenOutput {
    std::string source;      // NAME.cpp
    kqz::sql::BindFile bind; // NAME.BND
};

// Whether a name may be written into generated text: [A-Z][A-Z0-9_]{0,29}.
bool IsGeneratedName(const std::string &name);
// "AVT" and the class number in five digits; "" outside 1 to 99999.
std::string AvtTableName(int32_t classId);
// "ATTRIBUTE" and the attribute number in five digits.
std::string AttrColumnName(int16_t attrId);

// The declaration of an attribute's host variable (and its null indicator)
// appended to out: 0, 7354 (a length out of its limit) or 7355 (a type).
int32_t LLsWriteHostVarDecl(std::string &out, const GenAttr &attr);
// The attribute's row of the module's attribute table appended to out: its
// number, type and lengths and where its host variable and null indicator lie,
// from which the module's one move (and every statement) serves it: 0, 7354 or
// 7355.
int32_t LLsWriteMoveCase(std::string &out, const GenAttr &attr);
// The whole module: 0, or the secondary code of 7348 (7349 a name or number
// refused, 7354, 7355); nothing is written to out on failure.
int32_t GenerateModuleText(const GenClass &cls, GenOutput &out);

// ---- The jobber's side: files, build, bookkeeping -----------------------------------

// Makes the server's module folder, writable by the server's account alone
// (modules are loaded only from such a folder).
void PrepareModuleDirectory(const std::string &dir);
// Writes a generated file whole (replacing it): whether it was written.
bool WriteWhole(const std::string &path, const std::string &text);

// Where a build finds what it needs: the directory of KQZOLLIO.so (with the
// interface header in INCLUDE/ beside it), the directory of KQZOCOCL.so, and
// the compiler (the setting KQZCXX, else the compiler the project was built
// with). The directories come from the setting LIB (separated by ":" or ";"),
// else the root's DLL/.
struct BuildPlaces {
    std::string databaseLib, runtimeLib, include, compiler;
};
// 0, 7406 (no KQZOLLIO.so with its header) or 7405 (no KQZOCOCL.so).
int32_t FindBuildPlaces(BuildPlaces &out);
// The compiler's arguments that choose the linker of a module: gold where a
// directory of searchPath (":" between them) holds it as a program, since it
// reads the large libraries a module is linked against in about half the
// time; else none, and the compiler links with its own choice.
std::vector<std::string> LinkerChoice(const std::string &searchPath);

// A class's own attributes in list order, as the generator serves them (the
// nullable code for attributes the class does not require): 0 or the
// database code (-406 for more than the capacity).
int32_t ReadOwnAttrs(LS_SESSION_DATA *s, int16_t cls, std::vector<GenAttr> &own);

// Writes NAME.cpp and NAME.BND of a class into dir: 0, the inherited
// collection's code, or the generator's (7349, 7354, 7355, 7351, 7353). With
// replace clear existing files are left and 7353 is returned.
int32_t LLsWriteAVTDLLSource(LS_SESSION_DATA *s, const std::string &dir, const std::string &module, bool replace,
                             int16_t cls, const std::string &table, const std::vector<GenAttr> &own);

// Runs one build step as a child process: argv (no shell), in dir, with a
// reduced environment, its output appended to logFile, killed after
// timeoutMs (which counts as a nonzero exit). 0; 7358 when it could not be
// started (started false); 7362 when it ended with a nonzero exit code
// (*exitCode). A step killed by a signal exits with 128 and the signal.
int32_t LLsRunCommandSession(LS_SESSION_DATA *s, const std::vector<std::string> &argv, const std::string &dir,
                             const std::string &logFile, uint32_t timeoutMs, int32_t *exitCode, bool *started);

// Builds NAME.so from NAME.cpp and binds NAME.BND, in dir: compile (7365
// cannot run, 7366 nonzero exit), link against KQZOLLIO.so and KQZOCOCL.so
// with every symbol resolved (7369, 7370), bind on this thread's database
// (7367 not reachable, 7368 a statement failed, the secondary its SQL code);
// 7372 to 7374 when a step would name a path longer than the system takes;
// 7405/7406 when the libraries are missing. The secondary code is the exit
// code or the runner's code. After a success only NAME.so and NAME.BND stay;
// after a failure the work files (NAME.cpp, NAME.o, NAME.LOG) stay too.
// With times given, the seconds each step took are written into it.
struct BuildStepTimes {
    double compile = 0, link = 0, bind = 0;
};
int32_t LLsCreateDLL(LS_SESSION_DATA *s, int32_t *secondary, const std::string &dir, const std::string &module,
                     BuildStepTimes *times = nullptr);

// The module-status notice (1086 bytes) to the consumer: 0, the send's code,
// or 7449 without a message.
APIRET LLsNotifyDLLStatus(LS_SESSION_DATA *s, uint16_t event, int16_t number, int16_t status, const char *name,
                          const char *name2);
// Problem report 7634 with the module name, code and secondary code.
void LLsReportDLLError(LS_SESSION_DATA *s, int16_t number, int16_t generation, int32_t code, int32_t secondary,
                       const std::string &name);

// Builds every module marked for generation, keeping the ones built loaded in
// modules: 0 when there was none, 1 when at least one was taken.
int32_t LLsGenerateAVTDLLs(LS_SESSION_DATA *s, LoadedModules &modules);

} // namespace kqz::lljb

#endif
