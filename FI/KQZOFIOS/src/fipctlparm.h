// The library's control row as the client interface reads it: the one
// decoder of the binary row of the control-row query into CONTROLPARAMS, and
// the row reader that Logon and the control-parameter calls walk replies with.
//
// The row is the library server's: fixed fields at fixed offsets, numbers
// little-endian. A row shorter than the layout is never read past its end;
// the reader then takes nothing from it.
#ifndef KQZ_FIPCTLPARM_H
#define KQZ_FIPCTLPARM_H

#include "kqzfmctlparm.h"
#include "kqzfmreply.h"

#include <cstddef>

namespace kqz::fip {

// The fields of the control row: offset and width in bytes.
namespace ctlrow {
struct Field {
    size_t at, width;
};
inline constexpr Field kConfigId{0, 16};
inline constexpr Field kTablePrefix{16, 8};
inline constexpr Field kLanguageCode{24, 3};
inline constexpr Field kColumnLimit{27, 2};
inline constexpr Field kRowLimit{29, 4};
inline constexpr Field kTombstoneReq{33, 2};
inline constexpr Field kCheckoutMin{35, 4};
inline constexpr Field kCheckoutMax{39, 4};
inline constexpr Field kMaxFailedLogons{43, 2};
inline constexpr Field kPasswordDuration{45, 2};
inline constexpr Field kOwnerEnabled{47, 2};
inline constexpr Field kPubAccessEnabled{49, 2};
inline constexpr Field kAccessListChoice{51, 2};
inline constexpr Field kAccessListItemId{53, 16};
inline constexpr Field kSmsChoice{69, 2};
inline constexpr Field kMaxVersions{71, 2};
inline constexpr Field kAllowDynQuery{73, 2};
inline constexpr Field kDllThreshold{75, 2};
inline constexpr Field kQueryThreshold{77, 2};
inline constexpr Field kCheckTessal{79, 2};
inline constexpr Field kItemReferenceFlag{81, 2};
inline constexpr Field kLibCodepage{83, 2};
inline constexpr Field kClientTimeout{85, 4};
inline constexpr Field kObjServTimeout{89, 4};
inline constexpr Field kProcessMax{93, 2};
inline constexpr Field kUserId{95, 4};
inline constexpr Field kCreated{99, 26};
inline constexpr Field kCacheTableFlags{125, 2};
inline constexpr Field kRestrictLogons{127, 2};
inline constexpr Field kControlFlags{129, 4};
inline constexpr size_t kSize = kControlFlags.at + kControlFlags.width;
static_assert(kSize == 133, "the control row");
} // namespace ctlrow

// Fills *p (cbStruct included) from the cbRow bytes of one control row.
// False, with *p untouched, when the row is shorter than the layout.
bool DecodeControlRow(const void *pRow, size_t cbRow, CONTROLPARAMS *p);

// A walk over control rows: the records to fill, one per row, and how many
// rows were read into them. With no records the reader only counts.
struct ControlRows {
    CONTROLPARAMS *pNext = nullptr;
    ULONG ulRead = 0;
};

// ProcessQueryRows callback (user data: ControlRows): the row, as wide as
// its column descriptors say, into the next record. A row too short for the
// layout is skipped, so a caller that counts the rows read sees it missing.
USHORT ProcessControlParamsRow(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUserData, USHORT usColumns,
                               const void *pColumns);

} // namespace kqz::fip

#endif
