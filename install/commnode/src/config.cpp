// Saved configurations, the LU directory made of one, and what the record
// and set-up programs read and write.
#include "kqzcommnode.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "kqz/ascii.h"

namespace kqz::commnode {

namespace {

constexpr size_t kMaxName = 8;
constexpr size_t kAddressLen = 12;
constexpr size_t kHostHex = 8;
constexpr const char *kLocal = "LOCAL";

// The length must match exactly, and both letter cases pass. Callers that store the digits
// upper-case them afterwards.
bool Hex(std::string_view s, size_t n)
{
    if (s.size() != n)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// At most five digits are let in, so n stays at or below 99999 and cannot overflow before the
// range test. "00080" gives 80; "0", "65536" and "+80" give none.
std::optional<uint16_t> Port(std::string_view s)
{
    if (s.empty() || s.size() > 5)
        return std::nullopt;
    unsigned long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(n);
}

// The host is kept as the text it was given; inet_pton only decides whether it is a dotted IPv4
// address, so host names are refused.
std::optional<LanAddress> DottedHost(std::string_view host, uint16_t port)
{
    in_addr a{};
    const std::string h(host);
    if (inet_pton(AF_INET, h.c_str(), &a) != 1)
        return std::nullopt;
    return LanAddress{h, port};
}

// A line that is blank or holds just a comment gives an empty vector, which ParseConfiguration
// passes over. That is how the head lines written by the two Format functions are ignored when
// read back.
std::vector<std::string> Split(const std::string &line)
{
    std::string text = line;
    if (size_t hash = text.find('#'); hash != std::string::npos)
        text.erase(hash);
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

} // namespace

// Lower case is refused, so a caller with typed input has to upper-case it first. "A1" and "$X"
// pass, "1A" does not.
bool IsProductName(std::string_view s)
{
    if (s.empty() || s.size() > kMaxName)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = (c >= 'A' && c <= 'Z') || c == '@' || c == '#' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

bool IsNodeId(std::string_view s)
{
    return Hex(s, kHostHex);
}

std::optional<LanAddress> ParseLanAddress(std::string_view hex)
{
    if (!Hex(hex, kAddressLen))
        return std::nullopt;
    // Hex has already checked every digit, so std::stoul cannot throw here, and eight digits fit
    // into 32 bits.
    const unsigned long host = std::stoul(std::string(hex.substr(0, kHostHex)), nullptr, 16);
    const unsigned long port = std::stoul(std::string(hex.substr(kHostHex)), nullptr, 16);
    if (port == 0)
        return std::nullopt;
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%lu.%lu.%lu.%lu", (host >> 24) & 0xFF, (host >> 16) & 0xFF,
                  (host >> 8) & 0xFF, host & 0xFF);
    // Four hexadecimal digits are at most 65535, so the cast to 16 bits loses nothing.
    return LanAddress{dotted, static_cast<uint16_t>(port)};
}

// Gives an empty string when the host is not a dotted address, so a caller that writes the result
// must hold a valid one. Partners made by ParseLanAddress or DottedHost do.
std::string FormatLanAddress(const LanAddress &a)
{
    in_addr in{};
    if (inet_pton(AF_INET, a.host.c_str(), &in) != 1)
        return "";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X%04X", static_cast<unsigned>(ntohl(in.s_addr)), unsigned{a.port});
    return hex;
}

// The LOCAL and partner lines are taken from FormatLuDirectory, so a change to their form there
// reaches saved configurations too and must stay readable by ParseConfiguration.
std::string FormatConfiguration(const Configuration &c)
{
    std::string t = "# A communications configuration, written by TQSETUP.\n";
    t += "NETWORK " + c.networkId + "\n";
    t += std::string("NODETYPE ") + (c.networkNode ? "NN" : "EN") + "\n";
    t += "NODEID " + c.nodeId + "\n";
    std::string dir = FormatLuDirectory(c);
    // The directory's own head line is the configuration's first.
    return t + dir.substr(dir.find('\n') + 1);
}

std::string FormatLuDirectory(const Configuration &c)
{
    std::string t = "# LU directory written by TQSETUP: network " + c.networkId + ", " +
                    (c.networkNode ? "network node" : "end node") + " " + c.nodeId + ".\n";
    t += std::string(kLocal) + " " + c.nodeName + " " + std::to_string(c.port) + "\n";
    // The serving node last, whatever order the links came in: a directory
    // read back through a record is the same text.
    for (bool serving : {false, true})
        for (const Partner &p : c.partners)
            if ((p.lu == kServingNode) == serving)
                t += p.lu + " " + p.where.host + " " + std::to_string(p.where.port) + "\n";
    return t;
}

// Each line with words must match one of the branches completely, and NETWORK, NODETYPE, NODEID
// and LOCAL may stand once each; a repeat falls through to the refusal. NODETYPE may be missing,
// which leaves an end node. On a refusal c can be partly filled, so callers must look at the
// result before using it.
size_t ParseConfiguration(const std::vector<std::string> &lines, Configuration &c)
{
    c = Configuration{};
    bool network = false, type = false, id = false, local = false;
    // The number of the "*" line is remembered because NODETYPE may come after it; whether it is
    // allowed is known only at the end.
    size_t servingLine = 0;
    std::set<std::string> named;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> w = Split(lines[i]);
        if (w.empty())
            continue;
        const size_t no = i + 1;
        if (w.size() == 2 && w[0] == "NETWORK" && !network && IsProductName(w[1])) {
            network = true;
            c.networkId = w[1];
        } else if (w.size() == 2 && w[0] == "NODETYPE" && !type && (w[1] == "EN" || w[1] == "NN")) {
            type = true;
            c.networkNode = w[1] == "NN";
        } else if (w.size() == 2 && w[0] == "NODEID" && !id && IsNodeId(w[1])) {
            id = true;
            c.nodeId = AsciiUpper(w[1]);
        } else if (w.size() == 3 && w[0] == kLocal && !local && IsProductName(w[1]) && Port(w[2])) {
            local = true;
            c.nodeName = w[1];
            c.port = *Port(w[2]);
        } else if (w.size() == 3 && (w[0] == kServingNode || IsProductName(w[0])) && w[0] != kLocal && Port(w[2]) &&
                   DottedHost(w[1], *Port(w[2])) && named.insert(w[0]).second) {
            // The insert into named is the last condition on purpose: it changes the set, so it
            // may run only once the rest of the line has proved valid. Port and host were tested
            // there too, so both optionals hold a value.
            c.partners.push_back(Partner{w[0], *DottedHost(w[1], *Port(w[2]))});
            if (w[0] == kServingNode)
                servingLine = no;
        } else {
            return no;
        }
    }
    // A configuration names its node in full; a network node serves itself.
    if (!network || !id || !local)
        return lines.size() + 1;
    if (c.networkNode && servingLine)
        return servingLine;
    return 0;
}

// Less strict than ParseConfiguration: the keyword may be in lower case and further words are
// ignored. The first LOCAL line decides; if its port is not valid the result is none, and later
// lines are not tried.
std::optional<uint16_t> LocalPortOf(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines) {
        const std::vector<std::string> w = Split(l);
        if (w.size() >= 3 && AsciiUpper(w[0]) == kLocal)
            return Port(w[2]);
    }
    return std::nullopt;
}

// A single pass with block as its state. Members are checked as they come, a link is judged as a
// whole when its block closes, and what depends on the entire file waits until after the loop. r
// is reset first and may be partly filled after a refusal.
SetupCheck ParseSetupRequest(const std::vector<std::string> &lines, SetupRequest &r, size_t &line, std::string &why)
{
    r = SetupRequest{};
    enum class Block { None, LocalCp, Link, Other } block = Block::None;
    bool cpNamed = false, cpId = false, typed = false, updateType = false, preferredTaken = false;
    struct Link {
        // The line that opened the link, reported when the fault belongs to the whole block and
        // not to one member.
        size_t opened = 0;
        std::optional<LanAddress> where;
        std::string adjacent;
        bool named = false, preferred = false, hasPreferred = false;
    } link;
    // The partner LUs seen so far, across all links, so that one LU cannot be given two addresses.
    std::set<std::string> lus;
    auto refuse = [&](size_t no, const char *reason) {
        line = no;
        why = reason;
        return SetupCheck::LineRefused;
    };
    // A link's block ended: its partner LU, and the serving network node.
    auto endLink = [&](size_t no) -> const char * {
        if (!link.where)
            return "a link without DESTINATION_ADDRESS";
        // One link can yield two partners, the adjacent LU and the serving node, both at the same
        // address. With neither a name nor a preference it adds nothing.
        if (!link.adjacent.empty()) {
            if (!lus.insert(link.adjacent).second)
                return "a partner LU named twice";
            r.config.partners.push_back(Partner{link.adjacent, *link.where});
        }
        if (link.preferred) {
            if (preferredTaken)
                return "a second preferred network-node server";
            preferredTaken = true;
            r.config.partners.push_back(Partner{kServingNode, *link.where});
        }
        (void)no;
        return nullptr;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t no = i + 1;
        if (lines[i].size() > kMaxLine)
            return refuse(no, "a line longer than 239 characters");
        const Words w = SplitLine(lines[i]);
        const std::string &k = w.keyword, &v = w.value;
        if (k.empty())
            continue;
        // endLink has to run before the state is reset, as only the end of a link block adds its
        // partners.
        if (k == ")") {
            if (block == Block::Link)
                if (const char *bad = endLink(no))
                    return refuse(link.opened, bad);
            block = Block::None;
            continue;
        }
        // The value "(" alone marks a block line, whatever the keyword. An unknown keyword such as
        // MODE therefore opens a block too, and its members are skipped until the ")".
        const bool opens = v == "(";
        if (opens && w.separator != "=")
            return refuse(no, "a block line without \"=\"");
        if (opens && block != Block::None)
            return refuse(no, "a block inside a block");
        if (opens) {
            if (k == "LOCAL_CP") {
                block = Block::LocalCp;
            } else if (k == "LOGICAL_LINK") {
                block = Block::Link;
                // The state of the link before must go, or its address would make this block's
                // DESTINATION_ADDRESS look like a repeat.
                link = Link{};
                link.opened = no;
            } else {
                block = Block::Other;
            }
            continue;
        }
        // The lines the set-up uses: each checked for its form.
        const bool used =
            (block == Block::None && (k == "TQUSERCFG" || k == "TQUPDATETYPE")) ||
            (block == Block::LocalCp && (k == "NAME" || k == "NODE_TYPE" || k == "NODE_ID" || k == "LU_PORT")) ||
            (block == Block::Link &&
             (k == "NAME" || k == "DESTINATION_ADDRESS" || k == "ADJACENT_CP_NAME" || k == "PREFERRED_NN_SERVER"));
        // Product keywords without meaning here are passed over, even when they have no "=". The
        // line length was checked before this point.
        if (!used)
            continue;
        if (w.separator != "=")
            return refuse(no, "a value without \"=\"");
        if (block == Block::None && k == "TQUSERCFG") {
            if (!r.userConfig.empty() || !IsProductName(v))
                return refuse(no, "not a configuration name");
            r.userConfig = v;
        } else if (block == Block::None) {
            // The digit is checked for its form but not stored; the flag is there to refuse a
            // second such line.
            if (updateType || v.size() != 1 || !std::isdigit(static_cast<unsigned char>(v[0])))
                return refuse(no, "not an update type");
            updateType = true;
        } else if (block == Block::LocalCp && k == "NAME") {
            // "NET1.NODE1" gives network NET1 and node NODE1. Exactly one dot can pass, since
            // IsProductName refuses a dot in either half.
            const size_t dot = v.find('.');
            if (cpNamed || dot == std::string::npos || !IsProductName(v.substr(0, dot)) ||
                !IsProductName(v.substr(dot + 1)))
                return refuse(no, "not a control-point name NETWORK.NODE");
            cpNamed = true;
            r.config.networkId = v.substr(0, dot);
            r.config.nodeName = v.substr(dot + 1);
        } else if (block == Block::LocalCp && k == "NODE_TYPE") {
            if (typed || (v != "1" && v != "2" && v != "3"))
                return refuse(no, "not a node type (1, 2 or 3)");
            typed = true;
            // Types 1 and 3 both make an end node, as does a missing NODE_TYPE. The block may
            // follow the links, so the serving node's entry is dropped only after the loop.
            r.config.networkNode = v == "2";
        } else if (block == Block::LocalCp && k == "NODE_ID") {
            if (cpId || !IsNodeId(v))
                return refuse(no, "not a node id of 8 hexadecimal digits");
            cpId = true;
            r.config.nodeId = AsciiUpper(v);
        } else if (block == Block::LocalCp) {
            if (r.hasPort || !Port(v))
                return refuse(no, "not a port");
            // Without LU_PORT the port stays 0; hasPort tells the caller that it still has to find
            // one.
            r.hasPort = true;
            r.config.port = *Port(v);
        } else if (k == "NAME") {
            if (link.named || !IsProductName(v))
                return refuse(no, "not a link name");
            link.named = true;
        } else if (k == "DESTINATION_ADDRESS") {
            // The second half of the condition stores the parsed address and tests it at once. A
            // link that already has an address is refused before that assignment.
            if (link.where || !(link.where = ParseLanAddress(v)))
                return refuse(no, "not a LAN address of 12 hexadecimal digits");
        } else if (k == "ADJACENT_CP_NAME") {
            const size_t dot = v.find('.');
            // "NET1.PART" and "PART" both name the LU PART; the network half is checked and then
            // dropped. LOCAL is refused because that word begins the node's own line in the LU
            // directory.
            const std::string lu = dot == std::string::npos ? v : v.substr(dot + 1);
            if (!link.adjacent.empty() || !IsProductName(lu) ||
                (dot != std::string::npos && !IsProductName(v.substr(0, dot))) || lu == "LOCAL")
                return refuse(no, "not a partner name");
            link.adjacent = lu;
        } else {
            if (link.hasPreferred || (v != "0" && v != "1"))
                return refuse(no, "not 0 or 1");
            link.hasPreferred = true;
            link.preferred = v == "1";
        }
    }
    // At the end of the text an open link has not been through endLink, so its partner would be
    // lost without a word.
    if (block == Block::Link)
        return refuse(link.opened, "a link block without its end");
    // line and why are not set for this result; callers must not read them.
    if (!cpNamed || !cpId)
        return SetupCheck::NoControlPoint;
    // A network node serves itself: it has no network-node server.
    if (r.config.networkNode)
        std::erase_if(r.config.partners, [](const Partner &p) { return p.lu == kServingNode; });
    return SetupCheck::Ok;
}

int ReadProgramInput(const char *program, const std::string &path, std::vector<std::string> &lines)
{
    size_t bad = 0;
    switch (ReadLines(path, lines, &bad)) {
    case ReadStatus::Ok: return 0;
    case ReadStatus::LineTooLong:
        std::fprintf(stderr, "%s: line %zu of %s refused: longer than %zu characters\n", program, bad, path.c_str(),
                     kMaxLine);
        return kRefusedLineBase + static_cast<int>(bad);
    default: break;
    }
    std::fprintf(stderr, "%s: %s cannot be read\n", program, path.c_str());
    return kProgramUnreadable;
}

// The keywords and values must stay such that ParseSetupRequest accepts them, since a recorded
// configuration has to come back as the same LU directory. The blanks at the line ends do no harm,
// as lines are split at blanks.
std::string RecordConfiguration(const Configuration &c, const std::string &fileDir)
{
    std::string t;
    auto put = [&](const std::string &s) { t += s + "\n"; };
    put("LOCAL_CP = (");
    put("     NAME = " + c.networkId + "." + c.nodeName + " ");
    put(std::string("     NODE_TYPE = ") + (c.networkNode ? "2" : "3") + " ");
    put("     NODE_ID = " + c.nodeId + " ");
    put("     LU_PORT = " + std::to_string(c.port) + " ");
    put(")");
    // The serving node's link first, its preference before its address, as
    // the reader of a recorded configuration takes them.
    size_t n = 0;
    auto link = [&](const Partner &p) {
        char name[16];
        // The counter runs on through both passes, giving LINK0001, LINK0002 and so on. Eight
        // characters is the longest name IsProductName allows.
        std::snprintf(name, sizeof name, "LINK%04zu", ++n);
        put("LOGICAL_LINK = (");
        put(std::string("     NAME = ") + name + " ");
        // The serving node is written by its preference alone. It gets no ADJACENT_CP_NAME, as "*"
        // is not a name the reader would accept; endLink makes the "*" partner again from the
        // preference.
        if (p.lu == kServingNode)
            put("     PREFERRED_NN_SERVER = 1 ");
        put("     DESTINATION_ADDRESS = " + FormatLanAddress(p.where) + " ");
        if (p.lu != kServingNode)
            put("     ADJACENT_CP_NAME = " + c.networkId + "." + p.lu + " ");
        put(")");
    };
    for (const Partner &p : c.partners)
        if (p.lu == kServingNode)
            link(p);
    for (const Partner &p : c.partners)
        if (p.lu != kServingNode)
            link(p);
    for (const char *mode : {"KQZOKAL", "KQZOSRCL", "KQZOLMCL"}) {
        put("MODE = (");
        put(std::string("     NAME = ") + mode + " ");
        put(")");
    }
    put("TP = (");
    put("     NAME = KQZI ");
    put("     FILESPEC = " + fileDir + "/KQZOLIIS ");
    put(")");
    return t;
}

} // namespace kqz::commnode
