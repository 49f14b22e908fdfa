/*
 * TQSETUP: sets the communications product up from a response file.
 *
 *     TQSETUP /R <file> /Q
 *
 * Every line the set-up uses is checked for its form before anything is
 * written: TQUSERCFG (the configuration's name; else the file's name),
 * TQUPDATETYPE, the LOCAL_CP block's NAME (network id "." node name),
 * NODE_TYPE (2 a network node, 1 or 3 an end node), NODE_ID (8 hexadecimal
 * digits) and LU_PORT, and each LOGICAL_LINK block's NAME,
 * DESTINATION_ADDRESS (12 hexadecimal digits: IPv4 address and port),
 * ADJACENT_CP_NAME (the partner LU) and PREFERRED_NN_SERVER. Names have 1
 * to 8 letters, digits, @, # or $ and do not begin with a digit. The
 * configuration is written as TQLIB/<name>.CFG and its LU directory made
 * the root's KQZAPPC.TBL, each to a new file renamed over the old one. The
 * LU keeps the port of the LU directory it replaces when the file names
 * none (6001 when there was none). An end node's preferred link is its
 * network-node server, through which every LU the directory does not name
 * is reached.
 *
 * Exit codes: 0; 4 when a configuration of that name was replaced; 8 for
 * arguments of another form; 12 when the file cannot be read; 16 when the
 * configuration could not be written; 20 when the file names no control
 * point (LOCAL_CP with NAME and NODE_ID); 100000 plus the number of the
 * first line refused. Whenever the code is not 0 or 4 nothing was changed.
 */
#include <cstdio>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqz/ascii.h"
#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqzcommnode.h"

namespace cn = kqz::commnode;

namespace {

constexpr size_t kMaxDirectoryBytes = 1u << 20;

std::optional<std::string> Existing(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (kqz::ReadInstallationFile(path.c_str(), kMaxDirectoryBytes, bytes) != kqz::InstFileStatus::Ok)
        return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

int main(int argc, char **argv)
{
    const bool quiet = argc == 4 && strcasecmp(argv[3], "/Q") == 0;
    if ((argc != 3 && !quiet) || strcasecmp(argv[1], "/R") != 0) {
        std::fprintf(stderr, "usage: TQSETUP /R <file> /Q\n");
        return cn::kProgramUsage;
    }
    const std::string file = argv[2];
    std::vector<std::string> lines;
    if (int code = cn::ReadProgramInput("TQSETUP", file, lines))
        return code;
    cn::SetupRequest r;
    size_t line = 0;
    std::string why;
    switch (cn::ParseSetupRequest(lines, r, line, why)) {
    case cn::SetupCheck::Ok: break;
    case cn::SetupCheck::LineRefused:
        std::fprintf(stderr, "TQSETUP: line %zu of %s refused: %s\n", line, file.c_str(), why.c_str());
        return cn::kRefusedLineBase + static_cast<int>(line);
    case cn::SetupCheck::NoControlPoint:
        std::fprintf(stderr, "TQSETUP: %s names no control point (LOCAL_CP with NAME and NODE_ID)\n", file.c_str());
        return cn::kSetupNoControlPoint;
    }
    std::string name = r.userConfig;
    if (name.empty()) {
        name = file.substr(file.rfind('/') + 1);
        name = kqz::AsciiUpper(name.substr(0, name.find('.')));
        if (!cn::IsProductName(name)) {
            std::fprintf(stderr, "TQSETUP: %s names no configuration and its name is none\n", file.c_str());
            return cn::kProgramUsage;
        }
    }

    const std::string root = KqzRootDir();
    const std::string directory = root + "/KQZAPPC.TBL";
    const std::string library = root + "/TQLIB";
    const std::string config = library + "/" + name + ".CFG";
    const std::optional<std::string> oldDirectory = Existing(directory);
    if (!r.hasPort) {
        const auto port = oldDirectory ? cn::LocalPortOf(cn::TextLines(*oldDirectory)) : std::nullopt;
        r.config.port = port ? *port : cn::kDefaultLuPort;
    }
    struct stat st {};
    const bool replaced = lstat(config.c_str(), &st) == 0;
    const std::optional<std::string> oldConfig = Existing(config);
    if (KqzMakeOwnerFolder(library.c_str()) != NO_ERROR ||
        !cn::ReplaceFile(config, cn::FormatConfiguration(r.config))) {
        std::fprintf(stderr, "TQSETUP: %s cannot be written\n", config.c_str());
        return cn::kProgramNotWritten;
    }
    if (!cn::ReplaceFile(directory, cn::FormatLuDirectory(r.config))) {
        // The configuration goes back to what it was: nothing is half set up.
        if (oldConfig)
            (void)cn::ReplaceFile(config, *oldConfig);
        else
            unlink(config.c_str());
        std::fprintf(stderr, "TQSETUP: %s cannot be written\n", directory.c_str());
        return cn::kProgramNotWritten;
    }
    return replaced ? cn::kSetupReplaced : cn::kSetupApplied;
}
