// The response files of the node configuration: the new-node writer, the
// reader of a recorded configuration and the update builder.
#include "kqzcommnode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "kqz/ascii.h"
#include "kqz/instfile.h"

namespace kqz::commnode {

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The keyword of a written line and its value: indentation, keyword,
// separator, value, one blank.
std::string Written(const char *indentAndKeyword, const std::string &value, const char *separator = " = ")
{
    return std::string(indentAndKeyword) + separator + value + " ";
}

constexpr const char *kIndent = "     ";

std::string Line(const char *keyword, const std::string &value)
{
    return Written((std::string(kIndent) + keyword).c_str(), value);
}

constexpr const char *kSystemModes[] = {"KQZOKAL", "KQZOSRCL", "KQZOLMCL"};
constexpr const char *kIsolatorTp = "KQZI";
constexpr size_t kLinkNameLen = 8;
constexpr size_t kAddressLen = 12;

bool IsSystemMode(const std::string &name)
{
    for (const char *m : kSystemModes)
        if (name == m)
            return true;
    return false;
}

// The link name after a LINKnnnn name: its number plus one, right-aligned
// into the last places of the eight-character name.
std::string NextLinkName(const std::string &value)
{
    std::string name = value.substr(0, kLinkNameLen);
    name.resize(kLinkNameLen, '0');
    const long n = std::strtol(value.c_str() + 4, nullptr, 10);
    const std::string digits = std::to_string(n < 0 ? 1 : n + 1);
    if (digits.size() <= kLinkNameLen)
        name.replace(kLinkNameLen - digits.size(), digits.size(), digits);
    return name;
}

// A file written line by line, kept in memory until it is closed.
struct Out {
    std::string text;
    void Put(const std::string &line)
    {
        text += line;
        text += '\n';
    }
};

bool WriteOut(const std::string &path, const Out &o)
{
    return ReplaceFile(path, o.text);
}

} // namespace

Words SplitLine(std::string_view line)
{
    Words w;
    std::string *slots[] = {&w.keyword, &w.separator, &w.value};
    size_t i = 0;
    for (std::string *slot : slots) {
        while (i < line.size() && Blank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !Blank(line[i]))
            ++i;
        slot->assign(line.substr(start, i - start));
    }
    return w;
}

std::vector<std::string> TextLines(std::string_view text)
{
    std::vector<std::string> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

ReadStatus ReadLines(const std::string &path, std::vector<std::string> &lines, size_t *badLine)
{
    std::vector<uint8_t> bytes;
    lines.clear();
    if (ReadInstallationFile(path.c_str(), kMaxResponseBytes, bytes) != InstFileStatus::Ok)
        return ReadStatus::Unreadable;
    lines = TextLines(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > kMaxLine) {
            if (badLine)
                *badLine = i + 1;
            lines.clear();
            return ReadStatus::LineTooLong;
        }
    }
    return ReadStatus::Ok;
}

bool ReplaceFile(const std::string &path, const std::string &text)
{
    const std::string tmp = path + "." + std::to_string(getpid()) + ".new";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    return false;
}

void NodeFiles::DeriveDlcValues(const std::array<std::string, 3> &dlcTexts)
{
    params.dlcName = AsciiUpper(params.dlcName);
    params.maxIField = "1929";
    params.ethernetFormat = "0";
    if (params.dlcName == dlcTexts[0]) {
        params.ethernetFormat = "1";
        params.maxIField = "1417";
        params.adapterType = "3";
    } else if (params.dlcName == dlcTexts[1]) {
        params.adapterType = "1";
    } else if (params.dlcName == dlcTexts[2]) {
        params.adapterType = "2";
    }
}

void NodeFiles::RemoveConfig(const char *name)
{
    // The product's configuration files of that name; a missing one is no failure.
    for (const char *ext : {".CFG", ".CF2", ".SEC", ".NDF"})
        unlink(Path(std::string(name) + ext).c_str());
}

void NodeFiles::SetSetup(const std::string &rsp)
{
    setup_ = {"/R", Path(rsp), "/Q"};
}

int NodeFiles::WriteNodeResponseFile()
{
    const bool end = params.EndNode();
    const std::string name = NewNodeName();
    RemoveConfig(name.c_str());
    const std::string rsp = name + ".RSP";
    int rc = 0;
    std::vector<std::string> lines;
    // The new file is made first, as the product expects it even when the
    // template is missing.
    Out out;
    if (!WriteOut(Path(rsp), out)) {
        rc = kRcFile;
    } else if (ReadLines(Path(end ? kEndTemplate : kNetTemplate), lines) != ReadStatus::Ok) {
        rc = kRcFile;
    } else {
        bool inLocalCp = false;
        for (const std::string &l : lines) {
            const Words w = SplitLine(l);
            const std::string &k = w.keyword;
            if (k == "LOCAL_CP") {
                inLocalCp = true;
                out.Put(l);
            } else if (k == "NAME" && inLocalCp) {
                inLocalCp = false;
                out.Put(Line("NAME", params.networkId + "." + params.nodeName));
            } else if (k == "CP_ALIAS") {
                out.Put(Written(end ? "      CP_ALIAS" : "     CP_ALIAS", params.nodeName));
            } else if (k == "ETHERNET_FORMAT" && end) {
                out.Put(Written("     ETHERNET_FORMAT", params.ethernetFormat, "  = "));
            } else if (k == "MAX_I_FIELD_SIZE") {
                out.Put(Line("MAX_I_FIELD_SIZE", params.maxIField));
            } else if (k == "ADAPTER_TYPE") {
                out.Put(Line("ADAPTER_TYPE", params.adapterType));
            } else if (k == "NODE_ID") {
                out.Put(Line("NODE_ID", params.nodeId));
            } else if (k == "CASM_LAN_ID") {
                out.Put(Line("CASM_LAN_ID", params.nodeName));
            } else if (k == "DLC_NAME" && end) {
                out.Put(Line("DLC_NAME", params.dlcName));
            } else if (k == "ADAPTER_NUMBER" && end) {
                out.Put(Line("ADAPTER_NUMBER", params.adapterNumber));
            } else if (k == "DESTINATION_ADDRESS" && end) {
                out.Put(Line("DESTINATION_ADDRESS", params.serverAddress));
            } else if (k == "ICON_FILESPEC") {
                out.Put(Line("ICON_FILESPEC", params.fileDir + "/KQZOLIIS.ICO"));
            } else if (k == "FILESPEC") {
                out.Put(Line("FILESPEC", params.fileDir + "/KQZOLIIS"));
            } else {
                out.Put(l);
            }
        }
        if (!WriteOut(Path(rsp), out))
            rc = kRcFile;
    }
    SetSetup(rsp);
    return rc;
}

int NodeFiles::ReadRecordedConfiguration()
{
    std::vector<std::string> lines;
    if (ReadLines(Path(kRecorded), lines) != ReadStatus::Ok)
        return kRcNoRecord;
    bool inLocalCp = false, preferredSeen = false, serverTaken = false;
    for (const std::string &l : lines) {
        const Words w = SplitLine(l);
        const std::string &k = w.keyword, &v = w.value;
        if (k == "LOCAL_CP") {
            inLocalCp = true;
        } else if (k == "NAME" && inLocalCp) {
            inLocalCp = false;
            if (size_t dot = v.rfind('.'); dot != std::string::npos) {
                if (params.nodeName.empty())
                    params.nodeName = v.substr(dot + 1);
                if (params.networkId.empty())
                    params.networkId = v.substr(0, dot);
            } else if (params.networkId.empty()) {
                params.networkId = v;
            }
        } else if (k == "NODE_ID") {
            params.nodeId = v;
        } else if (k == "DLC_NAME") {
            params.dlcName = v;
        } else if (k == "ADAPTER_NUMBER") {
            params.adapterNumber = v;
        } else if (k == "PREFERRED_NN_SERVER") {
            preferredSeen = true;
        } else if (k == "DESTINATION_ADDRESS" && preferredSeen && !serverTaken) {
            serverTaken = true;
            params.serverAddress = v;
        } else if (k == "NODE_TYPE") {
            params.nodeType = v == "2" ? "NN" : "EN";
        }
    }
    return 0;
}

int NodeFiles::BuildUpdateResponseFile()
{
    const bool end = params.EndNode();
    int rc = 0;
    RemoveConfig(kUpdateConfig);
    const std::string newRsp = std::string(kUpdateConfig) + ".RSP";

    // Pass 0: the intermediate file and what the update is.
    Out temp;
    temp.Put(Written("TQUPDATETYPE", "4"));
    temp.Put(Written("TQUSERCFG", kUpdateConfig));
    if (!WriteOut(Path(kIntermediate), temp)) {
        SetSetup(newRsp);
        return kRcFile;
    }

    // Pass 1: the recorded configuration, with the node's values put in.
    bool localCpSeen = false, lanSeen = false, transSeen = false, attachSeen = false, systemModeSeen = false,
         snaSeen = false, isolatorSeen = false, serverLinkMissing = true;
    std::string nextLink = "LINK0001";
    std::vector<std::string> lines;
    if (ReadLines(Path(kRecorded), lines) != ReadStatus::Ok) {
        rc = kRcFile;
    } else {
        bool inLocalCp = false, inMode = false, inLink = false, inTp = false;
        for (const std::string &l : lines) {
            const Words w = SplitLine(l);
            const std::string &k = w.keyword, &v = w.value;
            if (k == "LOCAL_CP") {
                inLocalCp = localCpSeen = true;
                temp.Put(l);
            } else if (k == "NODE_TYPE") {
                temp.Put(Line("NODE_TYPE", end ? "3" : "2"));
            } else if (k == "NAME" && inLocalCp) {
                inLocalCp = false;
                temp.Put(Line("NAME", params.networkId + "." + params.nodeName));
            } else if (k == "NODE_ID") {
                temp.Put(Line("NODE_ID", params.nodeId));
            } else if (k == "LAN_DLC") {
                lanSeen = true;
                temp.Put(l);
            } else if (k == "CASM_LAN_ID") {
                lanSeen = true;
                temp.Put(Line("CASM_LAN_ID", params.nodeName));
            } else if (k == "TRANS_TABLE") {
                transSeen = true;
                temp.Put(Line("TRANS_TABLE", kTransTable));
            } else if (k == "ATTACH_MANAGER") {
                attachSeen = true;
                temp.Put(l);
            } else if (k == "MODE") {
                inMode = true;
                temp.Put(l);
            } else if (k == "NAME" && inMode) {
                if (IsSystemMode(v)) {
                    systemModeSeen = true;
                    inMode = false;
                }
                temp.Put(l);
            } else if (k == "SNA_DEFAULTS") {
                snaSeen = true;
                temp.Put(l);
            } else if (k == "LOGICAL_LINK" && end) {
                inLink = true;
                temp.Put(l);
            } else if (k == "NAME" && inLink) {
                inLink = false;
                if (v.compare(0, 4, "LINK") == 0)
                    nextLink = NextLinkName(v);
                temp.Put(l);
            } else if (k == "DESTINATION_ADDRESS" && end) {
                if (v.compare(0, kAddressLen, params.serverAddress, 0, kAddressLen) == 0)
                    serverLinkMissing = false;
                temp.Put(l);
            } else if (k == "TP") {
                inTp = true;
                temp.Put(l);
            } else if (k == "NAME" && inTp) {
                if (v == kIsolatorTp)
                    isolatorSeen = true;
                else
                    inTp = false;
                temp.Put(l);
            } else if (k == "ICON_FILESPEC" && inTp) {
                temp.Put(Line("ICON_FILESPEC", params.fileDir + "/KQZOLIIS.ICO"));
                if (end)
                    inTp = false;
            } else if (k == "FILESPEC" && inTp) {
                temp.Put(Line("FILESPEC", params.fileDir + "/KQZOLIIS"));
                if (!end)
                    inTp = false;
            } else {
                temp.Put(l);
            }
        }
    }

    // Pass 2: the blocks of the new-node response file that the existing
    // configuration lacks.
    if (ReadLines(Path(NewNodeName() + ".RSP"), lines) != ReadStatus::Ok) {
        rc = kRcFile;
    } else {
        bool copying = false, copiedLink = false, linkNamed = false;
        for (const std::string &l : lines) {
            const Words w = SplitLine(l);
            const std::string &k = w.keyword;
            if (!copying) {
                copying = (k == "WORKSTATION" && !transSeen) || (k == "ATTACH_MANAGER" && !attachSeen) ||
                          (k == "LOCAL_CP" && !localCpSeen) || (k == "LAN_DLC" && !lanSeen) ||
                          (k == "LOGICAL_LINK" && serverLinkMissing) || (k == "MODE" && !systemModeSeen) ||
                          (k == "SNA_DEFAULTS" && !snaSeen) || (k == "TP" && !isolatorSeen);
                copiedLink = copying && k == "LOGICAL_LINK";
                linkNamed = false;
                if (copying)
                    temp.Put(l);
                continue;
            }
            if (copiedLink && !linkNamed && k == "NAME") {
                linkNamed = true;
                temp.Put(std::string(kIndent) + "NAME = " + nextLink);
            } else {
                temp.Put(l);
            }
            if (k == ")")
                copying = false;
        }
    }
    if (!WriteOut(Path(kIntermediate), temp))
        rc = kRcFile;

    // Pass 3: the update response file; without a link to the server the
    // new link becomes the preferred one.
    if (ReadLines(Path(kIntermediate), lines) != ReadStatus::Ok) {
        rc = kRcFile;
    } else {
        Out update;
        bool inLink = false, newLink = false, newLinkMarked = false;
        for (const std::string &l : lines) {
            if (!serverLinkMissing) {
                update.Put(l);
                continue;
            }
            const Words w = SplitLine(l);
            const std::string &k = w.keyword;
            if (k == "LOGICAL_LINK") {
                inLink = true;
                update.Put(l);
            } else if (k == "NAME" && inLink) {
                inLink = false;
                newLink = end && w.value == nextLink;
                update.Put(l);
            } else if (k == "PREFERRED_NN_SERVER") {
                const bool mark = newLink && !newLinkMarked;
                newLinkMarked = newLinkMarked || mark;
                update.Put(Written("     PREFERRED_NN_SERVER", mark ? "1" : "0", "  = "));
            } else {
                update.Put(l);
            }
        }
        if (!WriteOut(Path(newRsp), update))
            rc = kRcFile;
    }

    SetSetup(newRsp);
    for (const std::string &f : {std::string(kEndConfig) + ".RSP", std::string(kNetConfig) + ".RSP",
                                 std::string(kIntermediate), std::string(kRecorded)})
        unlink(Path(f).c_str());
    return rc;
}

} // namespace kqz::commnode
