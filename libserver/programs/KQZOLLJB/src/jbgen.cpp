// The jobber's generation of attribute-table modules: it takes the classes
// marked for generation one by one, writes each one's source and bind file,
// builds, binds and loads the module, and records every outcome in the class's
// bookkeeping at once (committed), so that a later failure of the jobber leaves
// it visible and the loading helpers of the child processors find it.
#include "kqzlljbgen.h"

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzllavt.h"
#include "kqzfield.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace kqz::lljb {
namespace {

constexpr const char *kGenSource = "KQZPLLIC";
// The module-status notice to the consumer.
constexpr ULONG kNoticeSize = 1086;
// Byte offsets into the notice. Each name field takes nine bytes, eight characters and a
// terminator, so the second name starts at 64 + 9 = 73 and the status at 73 + 9 = 82. Moving one
// field means moving those after it.
constexpr size_t kNoticeEvent = 16, kNoticeNumber = 62, kNoticeName = 64, kNoticeName2 = 73, kNoticeStatus = 82;
constexpr size_t kNoticeNameSize = 9;
static_assert(kNoticeStatus + 2 <= kNoticeSize && kNoticeName2 + kNoticeNameSize == kNoticeStatus,
              "the notice's fields fit");

// The length is bounded by the array, so a name that fills it without a terminator is still read
// correctly.
std::string ServerName(const LS_SESSION_DATA *s)
{
    return std::string(s->szServerName, strnlen(s->szServerName, sizeof s->szServerName));
}

// A 49-byte entry of LdbFillAVTlist as the generator keeps it.
GenAttr FromList(const uint8_t *e, int16_t min)
{
    // The minimum length comes in as a parameter because LdbFillAVTlist delivers it in a separate
    // array, parallel to the entries.
    GenAttr a;
    a.id = static_cast<int16_t>(field::Get16(e + ATTRVALUELIST_OFF_ID));
    a.type = static_cast<int32_t>(field::Get32(e + ATTRVALUELIST_OFF_TYPE));
    a.maxLen = static_cast<int16_t>(field::Get16(e + ATTRVALUELIST_OFF_LEN));
    a.minLen = min;
    return a;
}

// The status is narrowed to 16 bits here, while the secondary code keeps its 32.
void Record(LS_SESSION_DATA *s, int16_t cls, int16_t gen, int32_t status, int32_t secondary, const std::string &name)
{
    (void)LdbUpdateClassDLLInfo(s, 1, cls, gen, static_cast<int16_t>(status), secondary, name.c_str());
}

} // namespace

void PrepareModuleDirectory(const std::string &dir)
{
    // Errors are not reported from here. If the folder cannot be made, the class fails later, when
    // WriteWhole cannot open its source file there. The mode is set on a folder that already
    // existed too, and does not depend on the umask.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Modules are loaded only from a folder no one else may write.
    std::filesystem::permissions(dir,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ec);
}

bool WriteWhole(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f << text;
    // Closing before the check matters: buffered text may reach the disk only now, and a full disk
    // would otherwise pass as success.
    f.close();
    return !f.fail();
}

APIRET LLsNotifyDLLStatus(LS_SESSION_DATA *s, uint16_t event, int16_t number, int16_t status, const char *name,
                          const char *name2)
{
    // A session without a consumer is an ordinary case for the generator, which ignores this
    // result and carries on.
    if (!s->hConsumerSession)
        return kRcNoMessage;
    HLOG log = static_cast<HLOG>(s->hLog);
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(log, s->hConsumerSession, kNoticeSize));
    if (!m)
        return kRcNoMessage;
    // The header stays as the allocator left it. Zeroing the rest also terminates both names,
    // since strncpy below copies at most eight characters and adds no terminator to a longer name.
    std::memset(m + sizeof(ISOMSGHDR), 0, kNoticeSize - sizeof(ISOMSGHDR));
    field::Put16(m + kNoticeEvent, event);
    field::Put16(m + kNoticeNumber, static_cast<uint16_t>(number));
    std::strncpy(reinterpret_cast<char *>(m + kNoticeName), name ? name : "", kNoticeNameSize - 1);
    std::strncpy(reinterpret_cast<char *>(m + kNoticeName2), name2 ? name2 : "", kNoticeNameSize - 1);
    field::Put16(m + kNoticeStatus, static_cast<uint16_t>(status));
    const APIRET rc = LLsIsoSend(log, s->hConsumerSession, m, kNoticeSize, ISO_SEND_WHOLE);
    // The message is given back here only when the send failed; after a successful send it must
    // not be touched.
    if (rc != NO_ERROR)
        (void)LLsIsoDeallocateMsg(log, s->hConsumerSession, m);
    return rc;
}

void LLsReportDLLError(LS_SESSION_DATA *s, int16_t number, int16_t generation, int32_t code, int32_t secondary,
                       const std::string &name)
{
    const std::string what = name.empty() ? std::string(" ") : name;
    // Class 12 in generation 3 is reported as "12/3".
    const std::string where = std::to_string(number) + "/" + std::to_string(generation);
    (void)LLsPrbMSG(kRcGenReport, 2, static_cast<ULONG>(code), s, kGenSource, __LINE__, what.c_str(),
                    std::to_string(code).c_str(), std::to_string(secondary).c_str(), where.c_str());
}

int32_t ReadOwnAttrs(LS_SESSION_DATA *s, int16_t cls, std::vector<GenAttr> &own)
{
    own.clear();
    // LdbFillAVTlist is not told the capacity, so both buffers must have room for the largest
    // number of own attributes. Entries lie back to back: with 49 bytes each, entry 2 starts at
    // byte 98.
    std::vector<uint8_t> list(static_cast<size_t>(LLS_AVT_MAX_OWN) * ATTRVALUELIST_SIZE);
    std::vector<int16_t> mins(LLS_AVT_MAX_OWN);
    int16_t count = 0;
    if (const int32_t rc = LdbFillAVTlist(s, cls, list.data(), &count, mins.data()))
        return rc;
    for (int i = 0; i < count; ++i)
        own.push_back(FromList(list.data() + static_cast<size_t>(i) * ATTRVALUELIST_SIZE, mins[i]));
    return 0;
}

int32_t LLsWriteAVTDLLSource(LS_SESSION_DATA *s, const std::string &dir, const std::string &module, bool replace,
                             int16_t cls, const std::string &table, const std::vector<GenAttr> &own)
{
    GenClass c;
    c.module = module;
    c.own = GenTable{cls, table, own};
    // The ancestors' attributes, parent first.
    std::vector<int16_t> ancestors(LLS_AVT_MAX_ANCESTORS), owners(LLS_AVT_MAX_INHERITED), mins(LLS_AVT_MAX_INHERITED);
    std::vector<LLS_GEN_ATTR> inherited(LLS_AVT_MAX_INHERITED);
    int16_t nAncestors = 0, nInherited = 0;
    if (const int32_t rc = LLsGetInheritedAttrs(s, cls, LLS_AVT_MAX_INHERITED, ancestors.data(), owners.data(),
                                                inherited.data(), mins.data(), &nAncestors, &nInherited))
        return rc;
    // Regroups the flat inherited list into one table per ancestor, matching on the owner and
    // keeping the order of both lists. Ancestors {5, 2} with owners {5, 5, 2} give table 5 two
    // attributes and table 2 one. An ancestor that owns none still gets a table, with an empty
    // list.
    for (int i = 0; i < nAncestors; ++i) {
        GenTable t{ancestors[i], AvtTableName(ancestors[i]), {}};
        for (int k = 0; k < nInherited; ++k)
            if (owners[k] == ancestors[i])
                t.attrs.push_back(GenAttr{inherited[k].sAttrId, inherited[k].lType, inherited[k].sMaxLen, mins[k]});
        c.ancestors.push_back(std::move(t));
    }
    GenOutput out;
    // The whole text is made before a file is touched, so a class that cannot be generated leaves
    // existing files as they were.
    if (const int32_t rc = GenerateModuleText(c, out))
        return rc;
    // The parts are joined as they are, so dir must end with its separator.
    const std::string stem = dir + module;
    std::error_code ec;
    if (!replace && (std::filesystem::exists(stem + ".cpp", ec) || std::filesystem::exists(stem + ".BND", ec)))
        return kRcGenOpenSource;
    if (!WriteWhole(stem + ".cpp", out.source))
        return kRcGenWrite;
    if (!kqz::sql::WriteBindFile(stem + ".BND", out.bind))
        return kRcGenWrite;
    return 0;
}

// Returns 0 when there is no module folder or no class was waiting, and 1 once a class was taken,
// whether or not its build succeeded. A failed class normally does not stop the loop.
int32_t LLsGenerateAVTDLLs(LS_SESSION_DATA *s, LoadedModules &modules)
{
    char path[LLS_AVT_PATH_SIZE];
    const std::string dir = LLsGetAVTDLLPath(ServerName(s).c_str(), path, sizeof path);
    if (dir.empty())
        return 0;
    PrepareModuleDirectory(dir);
    int taken = 0;
    int16_t last = -1;
    bool placesChecked = false;
    for (;;) {
        int16_t cls = 0, gen = 0, status = 0;
        int32_t secondary = 0;
        char dllName[LLS_AVT_NAME_LENGTH + 1] = {}, table[19] = {};
        // Any nonzero result ends the run, be it the end of the requests or an error.
        if (LdbFindUnGenedDLLInfo(s, &cls, &gen, &status, &secondary, dllName, table) != 0)
            return taken ? 1 : 0;
        // Each round records an outcome for its class. Getting the same class again means it is
        // still requested despite that, and going on could repeat the build endlessly.
        if (cls == last)
            return 1;
        last = cls;
        taken = 1;
        char derived[LLS_AVT_NAME_LENGTH + 1];
        const std::string name = LLsDeriveAVTDLLName(cls, gen, derived);
        std::string tableName(table, strnlen(table, 18));
        // The table name may come padded: "ABC" followed by blanks becomes "ABC".
        while (!tableName.empty() && tableName.back() == ' ')
            tableName.pop_back();
        (void)LLsNotifyDLLStatus(s, kEvBuildStarted, cls, status, name.c_str(), name.c_str());
        // Ends a class that fails before its build. The outcome is recorded before anyone is told,
        // and the closing notice matches the start notice already sent.
        auto fail = [&](int32_t code, int32_t sec) {
            Record(s, cls, gen, code, sec, name);
            LLsReportDLLError(s, cls, gen, code, sec, name);
            (void)LLsNotifyDLLStatus(s, kEvBuildEnded, cls, static_cast<int16_t>(code), name.c_str(), name.c_str());
        };
        // Without the libraries no class can be built: the first one taken says so
        // and the others stay requested for the next job.
        if (!placesChecked) {
            BuildPlaces places;
            if (const int32_t rc = FindBuildPlaces(places)) {
                fail(rc, 0);
                return 1;
            }
            placesChecked = true;
        }
        std::vector<GenAttr> own;
        if (const int32_t rc = ReadOwnAttrs(s, cls, own)) {
            std::printf("DLLStatus error #3\n");
            std::fflush(stdout);
            fail(kRcGenRead, rc);
            continue;
        }
        // Existing files of this name are overwritten. Whatever went wrong, the main code is
        // kRcGenRead; the secondary code tells a failed write from a failed read of the ancestors.
        if (const int32_t rc = LLsWriteAVTDLLSource(s, dir, name, true, cls, tableName, own)) {
            fail(kRcGenRead, rc);
            continue;
        }
        // Taken only after the sources are written, so the earlier failures leave the loaded
        // module's entry alone. An empty answer makes oldName equal to name, which rules out the
        // cleanup below.
        const std::string old = modules.TakeClass(cls);
        const std::string oldName = old.empty() ? name : old;
        int32_t buildSecondary = 0;
        const int32_t built = LLsCreateDLL(s, &buildSecondary, dir, name);
        // Success and failure are both recorded here, before loading. If the compiler exits with
        // 1, the status is kRcCompileExit and the secondary code 1.
        Record(s, cls, gen, built, buildSecondary, name);
        (void)LLsNotifyDLLStatus(s, kEvBuildEnded, cls, static_cast<int16_t>(built), name.c_str(), name.c_str());
        if (built != 0) {
            LLsReportDLLError(s, cls, gen, built, buildSecondary, name);
            continue;
        }
        // The old generation's files go only once the new module is loaded.
        if (modules.LoadClass(s, cls, name) && oldName != name) {
            std::error_code rm;
            // A successful LLsCreateDLL has already removed its source, object and log, so only
            // these two files are left of an old generation. The bind file goes only if the module
            // file was really removed.
            if (std::filesystem::remove(dir + oldName + ".so", rm) && !rm)
                std::filesystem::remove(dir + oldName + ".BND", rm);
        }
    }
}

} // namespace kqz::lljb
