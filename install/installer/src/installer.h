/*
 * Our installer's work, apart from its window: the options it takes, the
 * checks made before anything is written, the root it lays out, the steps
 * it runs and the records it leaves.
 *
 * Everything that can refuse an installation (the options, the response
 * file, the key files, the step list) is read and judged before the target
 * is touched, so a refused installation leaves nothing behind.
 */
#ifndef KQZ_INSTALLER_H
#define KQZ_INSTALLER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kqzinstparse.h"

namespace kqz::installer {

// Exit codes of QJVINST beside a failed step's own code.
inline constexpr int64_t kExitOk = 0;
inline constexpr int64_t kExitMissing = 8961;   // no target, no response file, no key for a root without a library
inline constexpr int64_t kExitInvalid = 8975;   // a value or file that is not valid or not the owner's alone
inline constexpr int64_t kExitCannotRun = 8962; // the window system, the copy, or a step that cannot be started

struct Options {
    std::string source;                               // /S:
    std::string target;                               // /T= or /T:
    bool update = false;                              // /A:U
    std::optional<std::vector<std::string>> features; // /P=, blank- or comma-separated
    std::optional<std::string> responseFile;          // /R: (unattended)
};
// The options, or the exit code that refuses them.
std::variant<Options, int64_t> ParseOptions(const std::vector<std::string> &args);

struct Plan {
    Options options;
    std::string image; // the installation image: the folder of the installer's BIN folder
    std::vector<std::pair<std::string, std::string>> response;
    std::vector<inst::Step> steps; // of the chosen features, in the list's order
    std::vector<std::string> featureNames;
    // Key files to install when the target has none: the file named, the key's name in the root, its length.
    struct Key {
        std::string from, name;
        size_t length;
    };
    std::vector<Key> keys;
    bool makeNetworkKey = false;
    // The configuration key is made in the root (it holds the library and its
    // configuration server, and no key file was named).
    bool holdsConfigurationServer = false;
    // Attended: the initial passwords are asked before the steps (a library
    // is made, and neither files nor settings give them).
    bool askPasswords = false;
    bool unattended() const { return options.responseFile.has_value(); }
};
// Reads and judges everything; 0 and the plan, or the refusing code.
int64_t Prepare(const Options &options, const std::string &image, Plan &plan);

// The initial passwords asked attended, kept in owner-only files of a fresh
// private folder under the target's LOG/ for the steps (KQZPUBLICPWFILE,
// KQZADMINPWFILE in the pool), gone when it goes.
class PasswordFiles {
public:
    PasswordFiles() = default;
    PasswordFiles(const PasswordFiles &) = delete;
    PasswordFiles &operator=(const PasswordFiles &) = delete;
    ~PasswordFiles();
    // Writes both and names them in the pool; false when they cannot be written.
    bool Keep(const std::string &target, const std::string &publicPassword, const std::string &adminPassword);
    const std::string &Folder() const { return folder_; }

private:
    std::string folder_;
};

// Lays out the target: the root (0700), its folders, the image's files
// copied owner-only, the keys. 0 or kExitCannotRun / kExitInvalid.
int64_t LayOut(const Plan &plan);

// Stores the installer's values (QJVIPKGNAME "Quillmere 020400" among them)
// and the response file's in the pool.
// owner: the installer's window (attended), else 0.
void StorePool(const Plan &plan, uint32_t owner);

// Whether a step's code lets the installation go on: 0, and the node
// configuration's 1, which says an installation without the node's values
// configured no APPC node (the workstation then talks TCP/IP only).
bool StepWentWell(const inst::Step &step, int64_t code);
bool NothingConfigured(const inst::Step &step, int64_t code);

// Runs the steps in order, stopping at the first that fails: 0, or that
// step's full code (kExitCannotRun for one that could not be started).
// told(index, code) follows each step.
int64_t RunSteps(const Plan &plan, const std::function<void(size_t, int64_t)> &told);

// The records of a successful installation: kqzoinst.ini, the installer's
// INI file, and the checked package record.
int64_t WriteRecords(const Plan &plan);

} // namespace kqz::installer

#endif
