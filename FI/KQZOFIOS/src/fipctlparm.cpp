// The library's control parameters: the control row's decoder and reader.
#include "fipctlparm.h"

#include "fipcache.h"
#include "fiprows.h"

#include <cstdint>
#include <cstring>

namespace kqz::fip {

namespace {

using ctlrow::Field;

uint16_t Small(const uint8_t *row, Field f)
{
    return static_cast<uint16_t>(row[f.at] | (row[f.at + 1] << 8));
}
uint32_t Wide(const uint8_t *row, Field f)
{
    return static_cast<uint32_t>(row[f.at]) | static_cast<uint32_t>(row[f.at + 1]) << 8 |
           static_cast<uint32_t>(row[f.at + 2]) << 16 | static_cast<uint32_t>(row[f.at + 3]) << 24;
}
void Text(const uint8_t *row, Field f, char *pField, size_t cbField)
{
    kqz::fi::rows::Fixed(row, f.at, f.width, pField, cbField);
}

// The row's width as its column descriptors give it.
size_t RowWidth(USHORT usColumns, const void *pColumns)
{
    if (!pColumns)
        return 0;
    const auto *d = static_cast<const char *>(pColumns);
    size_t width = 0;
    for (USHORT i = 0; i < usColumns; ++i)
        width += Get16(d + i * kColumnDescSize + 2);
    return width;
}

} // namespace

bool DecodeControlRow(const void *pRow, size_t cbRow, CONTROLPARAMS *p)
{
    if (!pRow || cbRow < ctlrow::kSize)
        return false;
    const auto *r = static_cast<const uint8_t *>(pRow);
    using namespace ctlrow;
    *p = CONTROLPARAMS{};
    p->cbStruct = CONTROLPARAMS_SIZE;
    Text(r, kConfigId, p->achConfigID, sizeof p->achConfigID);
    Text(r, kTablePrefix, p->achTablePrefix, sizeof p->achTablePrefix);
    Text(r, kLanguageCode, p->achLanguageCode, sizeof p->achLanguageCode);
    p->usColumnLimit = Small(r, kColumnLimit);
    p->ulRowLimit = Wide(r, kRowLimit);
    // The small numbers that fill 32-bit fields are taken without their sign.
    p->bTombstoneReq = Small(r, kTombstoneReq);
    p->ulCheckoutMin = Wide(r, kCheckoutMin);
    p->ulCheckoutMax = Wide(r, kCheckoutMax);
    p->sMaxFailedLogons = static_cast<SHORT>(Small(r, kMaxFailedLogons));
    p->usPasswordDuration = Small(r, kPasswordDuration);
    p->bOwnerEnabled = Small(r, kOwnerEnabled);
    p->bPubAccessEnabled = Small(r, kPubAccessEnabled);
    p->sAccessListChoice = Small(r, kAccessListChoice);
    // The access list's item id, which the list replaces by its name.
    std::memcpy(p->chAccessListName, r + kAccessListItemId.at, kAccessListItemId.width);
    p->chAccessListName[kAccessListItemId.width] = '\0';
    p->sSMSChoice = Small(r, kSmsChoice);
    p->usMaxVersions = Small(r, kMaxVersions);
    p->bAllowDynQuery = Small(r, kAllowDynQuery);
    p->usDLLThreshold = Small(r, kDllThreshold);
    p->usQueryThreshold = Small(r, kQueryThreshold);
    p->bCheckTessal = Small(r, kCheckTessal);
    p->bItemReferenceFlag = Small(r, kItemReferenceFlag);
    p->ulLibCodepage = Small(r, kLibCodepage);
    p->lClientTimeout = static_cast<LONG>(Wide(r, kClientTimeout));
    p->lObjServTimeout = static_cast<LONG>(Wide(r, kObjServTimeout));
    p->usProcessMax = Small(r, kProcessMax);
    p->usCacheTableFlags = Small(r, kCacheTableFlags);
    p->usRestrictLogons = Small(r, kRestrictLogons);
    p->ulControlFlags = Wide(r, kControlFlags);
    return true;
}

USHORT ProcessControlParamsRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto &walk = *static_cast<ControlRows *>(pUserData);
    if (!walk.pNext)
        return 0;
    if (DecodeControlRow(pRow, RowWidth(usColumns, pColumns), walk.pNext)) {
        ++walk.pNext;
        ++walk.ulRead;
    }
    return 0;
}

} // namespace kqz::fip
