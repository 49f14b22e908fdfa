// Fuzz target: storage-management orders are untrusted. Each input becomes one order
// executed on a scratch object-server database, from a partner of either byte order,
// on a session that may or may not change the configuration: either a sound order of
// some operation and entity with names, counts and numbers taken from the input, or
// the input's bytes as they are (any length). Every order must be answered with whole
// records whose first carries a result, and nothing may be read or written outside
// the order (it lives in a buffer of exactly its size).
#include "fuzzdir.h"
#include "kqz/sql.h"
#include "kqzlbdb.h"
#include "kqzlbsmso.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kqz::smso;
namespace f = kqz::smso::field;

ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// The scratch root and database, made once per run and removed at its end.
struct Scratch {
    FuzzDir dir;
    bool ok = false;
    Scratch()
    {
        setenv("KQZROOT", dir.path.c_str(), 1);
        for (const char *d : {"/DB", "/LOG", "/DRIVES/S/STAGE", "/DRIVES/T"})
            std::filesystem::create_directories(dir.path + d);
        kqz::sql::Target t;
        t.sqlite_path = dir.path + "/DB/FUZZ.osdb";
        t.create = true;
        ok = kqz::lbdb::StartUsingObjectTarget(t) == 0 && kqz::lbdb::CreateObjectDatabase({}) == 0;
    }
    ~Scratch()
    {
        kqz::sql::StopUsing();
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir.path, ec))
            std::filesystem::remove_all(e.path(), ec);
    }
};

// The text fields an order of the entity names things with.
const Field kTexts[] = {f::kCollName,    f::kCollStgGroup, f::kCollMgtClass, f::kGroupName, f::kClassName,
                        f::kClassServer, f::kVolLabel,     f::kVolStgClass,  f::kDevModule, f::kMgtName,
                        f::kMgtNext,     f::kTrnStgClass,  f::kCtlConfigId,  f::kStaPath,   f::kLogUser,
                        f::kLogPassword, f::kLogLibServer, f::kSrvName,      f::kKey};
const Field kNumbers[] = {f::kCount,     f::kAssocKind,     f::kMgtTransCount,   f::kVolBuckets,
                          f::kVolStatus, f::kCtlProcessors, f::kCtlMountTimeout, f::kCtlPercent,
                          f::kStaStart,  f::kStaStop,       f::kTrnDays,         f::kDevDrives};
// Names that the orders share, so that later orders find what earlier ones made.
const char *const kNames[] = {"A",
                              "GROUP1",
                              "LOCAL1",
                              "MGT1",
                              "VOL1",
                              "KQZOHDDM",
                              "T:\\STAGE2\\",
                              "",
                              "..\\..\\X",
                              "S:\\STAGE\\",
                              "LIBSRV1",
                              "C:\\",
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};

// A sound order built from the input: operation, entity, records, then edits.
std::vector<unsigned char> Build(const uint8_t *data, size_t size, HISO partner)
{
    const uint32_t op = 1 + data[0] % 10;
    const uint32_t entity = 1 + data[1] % 11;
    const std::size_t records = 1 + data[2] % 4;
    std::vector<unsigned char> order(records * SMS_RECORD_SIZE, 0);
    for (std::size_t r = 0; r < records; ++r) {
        Record rec(order.data() + r * SMS_RECORD_SIZE, partner);
        rec.Put(f::kCode, SMS_ORDER_CODE);
        rec.Put(f::kOperation, op);
        rec.Put(f::kEntity, entity);
    }
    for (size_t i = 3; i + 2 < size; i += 3) {
        const uint8_t which = data[i], a = data[i + 1], b = data[i + 2];
        Record at(order.data() + (a % records) * SMS_RECORD_SIZE, partner);
        if (which & 1)
            at.PutText(kTexts[which / 2 % std::size(kTexts)], kNames[b % std::size(kNames)]);
        else
            at.Put(kNumbers[which / 2 % std::size(kNumbers)], static_cast<uint32_t>(b) * (a | 1u));
    }
    return order;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch scratch;
    if (!scratch.ok || size < 4)
        return 0;
    const uint8_t mode = data[0];
    HISO partner = (mode & 1) ? &gSwapped : nullptr;
    Session session;
    session.may_change = (mode & 2) != 0;
    data += 1;
    size -= 1;
    std::vector<unsigned char> order =
        (mode & 4) ? std::vector<unsigned char>(data, data + size) : Build(data, size, partner);
    std::vector<Reply> replies;
    Execute(session, partner, order.data(), order.size(), "FUZZSRV", replies);
    if (replies.empty())
        std::abort();
    for (const Reply &r : replies)
        if (r.bytes.empty() || r.bytes.size() % SMS_RECORD_SIZE != 0)
            std::abort();
    (void)Record(replies[0].bytes.data(), partner).U32(f::kResult);
    return 0;
}
