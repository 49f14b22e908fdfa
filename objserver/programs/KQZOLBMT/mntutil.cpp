// The mounter's small pure helpers: its command line, the storage classes'
// device managers, the serial number text and message inserts.
#include "kqzolbmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Uses no global state: LbsFillStgClassDevMgrs joins a class's list to the table of rows by module
// name, and the two lookups later search the result by number.
constexpr size_t kServerMost = 35;
constexpr int kArgsNeeded = 5; // the program and four arguments
} // namespace

bool LbsParseMounterArgs(int argc, char **argv, std::string &server, std::string &user, uint16_t &number)
{
    if (argc < kArgsNeeded || !argv)
        return false;
    // A name of 40 characters keeps its first 35, which with the terminator fill szServer exactly.
    server.assign(argv[1], strnlen(argv[1], kServerMost));
    user = argv[2];
    // Text without a leading number gives 0; 65537 is cut to 1.
    number = static_cast<uint16_t>(std::atoi(argv[4]));
    return true;
}

// Null arguments find nothing. The result points into pRows and lives only as long as that table.
const LBS_DEVMGR *LbsFindDeviceMgr(const char *pszModule, const LBS_DEVMGR *pRows, uint16_t usCount)
{
    for (uint16_t i = 0; pszModule && pRows && i < usCount; ++i)
        if (std::strcmp(pRows[i].szModule, pszModule) == 0)
            return &pRows[i];
    return nullptr;
}

APIRET LbsFillStgClassDevMgrs(uint16_t usStgClassId, const LBS_DEVMGR *pList, uint16_t usListCount,
                              const LBS_DEVMGR *pRows, uint16_t usRowCount, LBS_STGCLASS_DEVMGRS &entry)
{
    entry.usStgClassId = usStgClassId;
    entry.devmgrs.clear();
    for (uint16_t i = 0; i < usListCount; ++i) {
        const LBS_DEVMGR *row = LbsFindDeviceMgr(pList[i].szModule, pRows, usRowCount);
        // The entry keeps the modules added so far, so a caller must discard it on error.
        if (!row)
            return LBSERR_DATABASE;
        LBS_DEVMGRINFO info{};
        // The number comes from the matching row, everything else from the class's list.
        info.usNumber = static_cast<uint16_t>(row->lPosition);
        std::snprintf(info.szModule, sizeof info.szModule, "%s", pList[i].szModule);
        std::snprintf(info.szText, sizeof info.szText, "%s", pList[i].szText);
        info.ulDrives = pList[i].ulDrives;
        entry.devmgrs.push_back(info);
    }
    return 0;
}

const LBS_STGCLASS_DEVMGRS *LbsFindStgClassDevMgrs(const LBS_MOUNTER_ANCHOR &anchor, uint16_t usStgClassId)
{
    for (const LBS_STGCLASS_DEVMGRS &c : anchor.stgClasses)
        if (c.usStgClassId == usStgClassId)
            return &c;
    return nullptr;
}

const LBS_DEVMGRINFO *LbsFindDeviceMgrInfo(const LBS_STGCLASS_DEVMGRS &cls, uint16_t usNumber)
{
    for (const LBS_DEVMGRINFO &d : cls.devmgrs)
        if (d.usNumber == usNumber)
            return &d;
    return nullptr;
}

std::string LbsFormatSerialNumber(uint32_t ulSerial)
{
    // Four digits, a colon, four digits and the terminator: 0x00AB0001 gives "00AB:0001".
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(ulSerial >> 16),
                  static_cast<unsigned>(ulSerial & 0xFFFFu));
    return text;
}

bool LbsInsertText(const std::string &text, const std::vector<std::string> &inserts, size_t cbMost, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        // One digit is read, so "%10" is insert 1 followed by "0". Other percent signs are copied,
        // and inserted text is not scanned again.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(text[i + 1] - '1');
            if (n >= inserts.size())
                return false;
            out += inserts[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    // With cbMost 5 at most 4 characters pass; out stays filled even when the result is false.
    return cbMost > 0 && out.size() <= cbMost - 1;
}
