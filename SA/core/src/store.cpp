#include "kqzsastore.h"

#include "kqzsaacl.h"
#include "kqzsacore.h"

#include <algorithm>

namespace kqz::sa {
namespace {

constexpr uint32_t kPortMax = 65535;
// Only the first characters of a port field count: enough for the largest
// port and a few leading zeros.
constexpr size_t kPortChars = 10;

bool Filled(const std::string &text)
{
    return !StripBlanks(text).empty();
}

// A field the platform does not use carries a single blank.
template <size_t N>
void PutOrBlank(char (&field)[N], bool used, const std::string &text)
{
    PutField(field, N, used ? StripBlanks(text) : std::string(1, ' '));
}

} // namespace

std::optional<uint32_t> ReadPortText(std::string_view text)
{
    const std::string t = StripBlanks(text.substr(0, std::min(text.size(), kPortChars)));
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint32_t v = 0;
    for (const char c : t) {
        v = v * 10 + static_cast<uint32_t>(c - '0');
        if (v > kPortMax)
            return std::nullopt;
    }
    return v;
}

bool ObjServComplete(const ObjServFields &f, bool hostFields)
{
    if (!Filled(f.name))
        return false;
    if (!hostFields)
        return true;
    if (f.kind == kConnSystemId)
        return Filled(f.txnName) && Filled(f.sysId);
    if (f.kind == kConnSocket)
        return Filled(f.txnName) && ReadPortText(f.port).has_value() && Filled(f.host);
    return false;
}

void BuildObjServDef(const ObjServFields &f, bool hostFields, const std::string &name, OBJSERVINFOSTRUCT *def)
{
    *def = OBJSERVINFOSTRUCT{};
    def->usObjServFlags = f.flag ? 1 : 0;
    PutField(def->szObjServName, sizeof def->szObjServName, StripBlanks(name));
    PutOrBlank(def->szHlqName, false, {});
    PutOrBlank(def->szTxnName, hostFields, f.txnName);
    const bool bySystem = hostFields && f.kind == kConnSystemId, bySocket = hostFields && f.kind == kConnSocket;
    PutOrBlank(def->szSysID, bySystem, f.sysId);
    PutOrBlank(def->szInetAddr, bySocket, f.host);
    def->ulPort = bySocket ? ReadPortText(f.port).value_or(0) : 0;
    def->chConnType = hostFields ? f.kind : kConnNone;
}

std::string CollectionLine(size_t serverWidth, std::string_view server, std::string_view collection)
{
    std::string line(server);
    if (line.size() < serverWidth)
        line.append(serverWidth - line.size(), ' ');
    line += ' ';
    line += collection;
    if (collection.size() < kCollColumn)
        line.append(kCollColumn - collection.size(), ' ');
    return line;
}

CollectionRef ReadCollectionLine(std::string_view line, size_t serverWidth)
{
    line = line.substr(0, std::min(line.size(), kCollLineChars));
    CollectionRef ref;
    std::string_view server = line.substr(0, std::min(line.size(), serverWidth));
    while (!server.empty() && server.back() == ' ')
        server.remove_suffix(1);
    ref.server = std::string(server);
    if (line.size() > serverWidth + 1)
        ref.collection = StripBlanks(line.substr(serverWidth + 1, kCollColumn));
    return ref;
}

uint32_t CollStateServerChosen(uint32_t state)
{
    return state == kCollLineChosen ? state : state | kCollServerChosen;
}

uint32_t CollStateNameTyped(uint32_t state, bool typed)
{
    if (state == kCollLineChosen)
        return state;
    return typed ? state | kCollNameTyped : state & ~kCollNameTyped;
}

} // namespace kqz::sa
