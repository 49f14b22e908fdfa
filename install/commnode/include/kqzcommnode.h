/*
 * The APPC node of a workstation, configured through response files.
 *
 * The communications product of this system is the APPC layer
 * (platform/appc): its configuration is the root's LU directory
 * KQZAPPC.TBL, its library directory the root's TQLIB folder, and a saved
 * configuration TQLIB/<name>.CFG. The node configuration step never edits
 * those; it writes response files, text files of lines in the product's
 * keyword syntax, and hands them to the set-up program TQSETUP; an existing
 * configuration is read back through the record program TQRECORD.
 *
 * A response file's line is split into its first three blank-separated
 * words: keyword, separator ("=") and value. A block line (LOCAL_CP = (,
 * LOGICAL_LINK = (, MODE = (, TP = ( ...) opens a block whose members
 * follow one a line; a line whose keyword is ")" closes it; a line without
 * words is copied as it stands. Lines hold at most 239 characters: a file
 * with a longer line, or larger than kMaxResponseBytes, is not read at all.
 *
 * Everything here is window-free: the node configuration program, the two
 * product programs and the fuzz target share it.
 */
#ifndef KQZCOMMNODE_H
#define KQZCOMMNODE_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::commnode {

inline constexpr size_t kMaxLine = 239;
inline constexpr size_t kMaxResponseBytes = 256u << 10;

// The writers' result for a file that cannot be opened or made.
inline constexpr int kRcFile = 998;
// The reader's result when there is no recorded configuration.
inline constexpr int kRcNoRecord = 1;

// The files of the library directory.
inline constexpr const char *kEndTemplate = "KQZOINEN.RSP";
inline constexpr const char *kNetTemplate = "KQZOINNN.RSP";
inline constexpr const char *kEndConfig = "KQZOENDN";
inline constexpr const char *kNetConfig = "KQZONETN";
inline constexpr const char *kUpdateConfig = "KQZONEWN";
inline constexpr const char *kRecorded = "KQZOCFGN.RSP";
inline constexpr const char *kIntermediate = "KQZOTEMP.RSP";
// The product's code-conversion table named in a WORKSTATION block.
inline constexpr const char *kTransTable = "TQCPCONV.TBL";

// The node parameters the dialog or the install variables give.
struct NodeParams {
    std::string networkId, nodeName, nodeId;
    std::string nodeType;      // "EN", anything else a network node
    std::string serverAddress; // LAN address of the serving network node
    std::string dlcName, adapterNumber;
    std::string configName; // existing configuration to update; empty: a new one
    std::string fileDir;    // folder of the isolator program
    // Derived from the DLC name.
    std::string maxIField = "1929", adapterType, ethernetFormat = "0";

    bool EndNode() const { return nodeType == "EN"; }
};

struct Words {
    std::string keyword, separator, value;
};
Words SplitLine(std::string_view line);

// A text's lines, without their line ends.
std::vector<std::string> TextLines(std::string_view text);

enum class ReadStatus { Ok, Unreadable, LineTooLong };
// The lines of a response file (no line ends); *badLine: the 1-based
// number of a line that is too long.
ReadStatus ReadLines(const std::string &path, std::vector<std::string> &lines, size_t *badLine = nullptr);
// Writes the text to a new file beside path, owner-only, and renames it over
// path: a failure leaves whatever stood there.
bool ReplaceFile(const std::string &path, const std::string &text);

// The node parameters and the writers over one library directory.
class NodeFiles {
public:
    explicit NodeFiles(std::string libraryDir) : dir_(std::move(libraryDir)) {}
    NodeParams params;

    // Sets the maximum I-field size, adapter type and Ethernet format from
    // the DLC name (upper-cased) against the three DLC texts.
    void DeriveDlcValues(const std::array<std::string, 3> &dlcTexts);
    // The new-node response file from the shipped template: 0 or kRcFile.
    int WriteNodeResponseFile();
    // The node parameters still empty from the recorded configuration
    // KQZOCFGN.RSP: 0, or kRcNoRecord with nothing changed.
    int ReadRecordedConfiguration();
    // The update response file KQZONEWN.RSP from the recorded configuration
    // and the new-node response file: 0 or kRcFile.
    int BuildUpdateResponseFile();

    // The configuration a new-node response file sets up (KQZOENDN or KQZONETN).
    std::string NewNodeName() const { return params.EndNode() ? kEndConfig : kNetConfig; }
    // The set-up program's arguments the last writer left ("/R", file, "/Q").
    const std::vector<std::string> &SetupArguments() const { return setup_; }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

private:
    void RemoveConfig(const char *name);
    void SetSetup(const std::string &rsp);
    std::string dir_;
    std::vector<std::string> setup_;
};

// A LAN address: 12 hexadecimal digits, the partner's IPv4 address (8) and
// port (4). Its dotted host and decimal port, or none when it is no address
// (port 0 reaches nothing).
struct LanAddress {
    std::string host;
    uint16_t port = 0;
};
std::optional<LanAddress> ParseLanAddress(std::string_view hex);
std::string FormatLanAddress(const LanAddress &a);

// A saved configuration: an LU directory with the node's network id, type
// and id.
//   NETWORK <network id>
//   NODETYPE EN|NN
//   NODEID <8 hexadecimal digits>
//   LOCAL <LU> <port>
//   <partner LU> <dotted IPv4 host> <port>
//   * <dotted IPv4 host> <port>        the serving network node
struct Partner {
    std::string lu; // "*": the serving network node, reaching every LU not named
    LanAddress where;
};
struct Configuration {
    std::string networkId, nodeName, nodeId;
    bool networkNode = false;
    uint16_t port = 0; // the LU's own port
    std::vector<Partner> partners;
};

inline constexpr const char *kServingNode = "*";
// The LU's port when neither the response file nor the LU directory names one.
inline constexpr uint16_t kDefaultLuPort = 6001;

// Names of the communications product: 1 to 8 characters, letters, digits
// and @ # $, not beginning with a digit.
bool IsProductName(std::string_view s);
bool IsNodeId(std::string_view s); // 8 hexadecimal digits

std::string FormatConfiguration(const Configuration &c);
std::string FormatLuDirectory(const Configuration &c);
// 0, or the 1-based number of the first line that is refused.
size_t ParseConfiguration(const std::vector<std::string> &lines, Configuration &c);
// The port of the LOCAL line of an LU directory's text, if any.
std::optional<uint16_t> LocalPortOf(const std::vector<std::string> &lines);

// What a response file asks the set-up program for.
struct SetupRequest {
    std::string userConfig; // TQUSERCFG; empty: the file's name
    Configuration config;
    bool hasPort = false;
};
enum class SetupCheck { Ok, LineRefused, NoControlPoint };
// Checks every line the set-up uses; *line: the refused line's number.
SetupCheck ParseSetupRequest(const std::vector<std::string> &lines, SetupRequest &r, size_t &line, std::string &why);

// A product program's input read: 0, or the program's code (a line too
// long, a file that cannot be read) after a line on standard error that
// names the program, the file and the line.
int ReadProgramInput(const char *program, const std::string &path, std::vector<std::string> &lines);

// The response file TQRECORD writes for a configuration; fileDir: the
// folder of the isolator program.
std::string RecordConfiguration(const Configuration &c, const std::string &fileDir);

// The exit codes of the product programs.
inline constexpr int kSetupApplied = 0;
inline constexpr int kSetupReplaced = 4;      // a configuration of that name stood and was replaced
inline constexpr int kProgramUsage = 8;       // the arguments are not the program's
inline constexpr int kProgramUnreadable = 12; // the input cannot be read (missing, not regular, too large, a long line)
inline constexpr int kProgramNotWritten = 16; // the output could not be written; nothing changed
inline constexpr int kSetupNoControlPoint = 20; // no LOCAL_CP block with NAME and NODE_ID
inline constexpr int kRefusedLineBase = 100000; // + the number of the first refused line

} // namespace kqz::commnode

#endif
