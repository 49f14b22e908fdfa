// The entries that work without the dispatcher: privilege strings, built
// and tested in the caller's buffer, and the server list, asked of the
// operations directly on the caller's thread before any session exists.
#include "kqzentry.h"
#include "kqzfmsettings.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char kGranted = '1';
constexpr char kDenied = '0';
constexpr USHORT kClearAll = 0;

// A code and the privileges it stands for.
struct PrivCode {
    USHORT usCode;
    std::initializer_list<USHORT> positions;
};

// clang-format off
const PrivCode PrivCodeTable[] = {
    {140, {15, 44, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 76, 77, 85,
           107, 108, 109, 110, 111, 112, 113, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
           139, 140, 141, 142, 143, 145, 146, 147, 148, 149, 150, 151}},
    {1, {185}}, {2, {186}}, {3, {187}}, {4, {188}},
    {136, {15, 16, 44, 49, 50, 51, 56, 55, 66, 74, 78, 104, 105, 110, 111, 125, 126, 127, 128, 130, 132, 136, 138, 141,
           143, 149, 187, 188}},
    {5, {189}}, {6, {190}}, {7, {191}}, {8, {192}},
    {100, {8}},
    {101, {16, 30, 31, 44, 78}},
    {102, {30, 31, 32, 33}},
    {103, {34, 35}},
    {104, {8, 37, 38, 39}},
    {105, {110, 111, 112, 113, 143, 144, 145, 146, 147, 148, 149, 200}},
    {106, {67, 68, 69, 110, 111, 112, 113, 201}},
    {107, {91, 92, 99, 100, 101, 102, 103}},
    {108, {93, 94, 97, 98, 99, 100, 101, 102, 103, 110, 111, 112, 113, 131}},
    {109, {95, 96, 99, 100, 101, 102, 103}},
    {110, {87, 88, 89, 90, 235}},
    {111, {110, 111, 112, 113, 202}},
    {112, {40, 41, 140}},
    {113, {203}},
    {114, {204}},
    {130, {16}},
    {135, {235}},
    {115, {125, 127, 141, 143}},
    {150, {49, 110, 250}},
    {151, {57, 251}},
    {152, {105, 252}},
    {153, {253}},
    {154, {192, 254}},
    {155, {112, 255}},
    {156, {95, 102, 256}},
    {157, {55, 257}},
    {158, {49, 50, 258}},
    {159, {51, 57, 259}},
    {160, {55, 138, 142, 143, 260}},
    {161, {261}},
    {162, {67, 262}},
    {163, {69, 263}},
    {164, {55, 264}},
    {165, {51, 265}},
    {166, {49, 50, 266}},
    {167, {57, 267}},
    {168, {153, 268}},
    {169, {104, 269}},
    {170, {106, 109, 270}},
    {171, {105, 271}},
    {172, {104, 105, 272}},
    {173, {105, 106, 273}},
    {174, {105, 274}},
    {175, {44, 49, 50, 51, 52, 53, 55, 66, 67, 68, 69, 74, 75, 78, 104, 105, 106, 107, 108, 109, 111, 112, 113, 124,
           125, 126, 128, 130, 132, 133, 134, 135, 139, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 275}},
    {176, {23, 24, 152, 154, 155}},
    {177, {99, 100, 137}},
    {178, {87, 88, 89, 90, 133}},
    {179, {172}},
};
// clang-format on
constexpr size_t kPrivCodes = 58;
static_assert(std::size(PrivCodeTable) == kPrivCodes, "the table has a row for each privilege code");

const PrivCode *FindCode(USHORT usCode)
{
    for (const PrivCode &row : PrivCodeTable)
        if (row.usCode == usCode)
            return &row;
    return nullptr;
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3SetPrivBuffer(char *pszPrivBuffer, USHORT usPrivCode)
{
    if (!pszPrivBuffer || sCheckPointer(pszPrivBuffer, FM_PRIVSTRING_BYTES, FM_PTR_WRITE) != 0)
        return kqz::api::EntryResult(FM_RC_BAD_PRIVBUFFER);
    pszPrivBuffer[FM_PRIVSTRING_CHARS] = '\0';
    if (usPrivCode == kClearAll) {
        std::memset(pszPrivBuffer, kDenied, FM_PRIVSTRING_CHARS);
        return 0;
    }
    const PrivCode *row = FindCode(usPrivCode);
    if (!row)
        return kqz::api::EntryResult(FM_RC_UNKNOWN_PRIVCODE);
    for (const USHORT p : row->positions)
        pszPrivBuffer[p] = kGranted;
    return 0;
}

KQZAPI LONG Qx3QueryPrivBuffer(const char *pszPrivBuffer, USHORT usPrivCode, RCSTRUCT *pRC)
{
    // The answer goes into the record: without one there is nowhere to put it.
    if (!pRC || sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) != 0)
        return kqz::api::EntryResult(FM_RC_BAD_RCSTRUCT);
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    USHORT rc = 0;
    if (!pszPrivBuffer || sCheckPointer(pszPrivBuffer, FM_PRIVSTRING_BYTES, FM_PTR_DATA) != 0) {
        rc = FM_RC_BAD_PRIVBUFFER;
    } else if (const PrivCode *row = FindCode(usPrivCode); !row) {
        rc = FM_RC_UNKNOWN_PRIVCODE;
    } else {
        bool fAll = true;
        for (const USHORT p : row->positions)
            if (pszPrivBuffer[p] != kGranted) {
                fAll = false;
                break;
            }
        pRC->usParam = fAll ? 1 : 0;
    }
    pRC->ulRC = rc;
    return kqz::api::EntryResult(rc);
}

KQZAPI LONG Qx3ListServers(SERVERINFOSTRUCT *pServrInfo, ULONG ulServrInfoSize, ULONG fSrchfilter, RCSTRUCT *pRC)
{
    try {
        if (!pRC || sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) != 0)
            return kqz::api::EntryResult(FM_RC_BAD_RCSTRUCT);
        if (!pServrInfo || sCheckPointer(pServrInfo, 1, FM_PTR_WRITE) != 0)
            return kqz::api::RefuseEntry(FM_RC_NO_SERVER_ARRAY, pRC);
        LISTSERVERSDATA block{};
        block.cbStruct = LISTSERVERSDATA_SIZE;
        block.pServrInfo = pServrInfo;
        block.ulServrInfoSize = ulServrInfoSize;
        block.fSrchfilter = fSrchfilter;
        block.pRC = pRC;
        return kqz::api::EntryResult(ListServers(&block));
    } catch (...) {
        return kqz::api::RefuseEntry(FM_RC_NO_MEMORY, pRC);
    }
}

KQZ_END_C
