// The frame of the document-part entries that add, copy, delete, stage,
// query and change parts: the block described as descriptor 0 with its
// pointer arguments after it, the block filled after the session check, and
// the call dispatched by name. The document-part blocks carry no
// asynchronous-control record: it goes to the dispatcher only.
#ifndef KQZ_FOPARTENT_H
#define KQZ_FOPARTENT_H

#include "kqzentry.h"
#include "kqzfmobj.h"

#include <array>
#include <cstddef>

namespace kqz::fo::entry {

// What the descriptors of the part records check.
inline constexpr ULONG kObjLength = FM_OBJ_WIRE_SIZE;
inline constexpr ULONG kSmsLength = SMS_SIZE;
inline constexpr ULONG kAffiliatedLength = FM_AFFILIATED_DATA_SIZE;
inline constexpr ULONG kString = 0;

// Runs an entry whose block has the fields of its descriptors 1 to N-1.
// describe(block) gives those descriptors; checks() the entry's own
// refusals; set(block) the block's values.
template <typename Block, size_t N, typename Describe, typename Checks, typename Set>
LONG RunPartEntry(const char *pszName, ULONG ulFunction, SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC,
                  Describe &&describe, Checks &&checks, Set &&set) noexcept
{
    Block block{};
    std::array<PARMDESC, N> desc{};
    desc[0] = kqz::api::DescribeBlock(block);
    return kqz::api::RunEntry(pszName, ulFunction, desc.data(), static_cast<ULONG>(N), hSession, pAsyncCtl, pRC,
                              kqz::api::SessionCheck::Ordinary, checks, [&] {
                                  block.cbStruct = static_cast<USHORT>(sizeof(Block));
                                  block.pSession = static_cast<QX3SESSION *>(kqz::api::PlatformSession(hSession));
                                  set(block);
                                  block.pRC = pRC;
                                  describe(block, desc);
                              });
}

inline USHORT NoChecks()
{
    return 0;
}

// The affiliated data reaches the operation only for the type that has it.
inline void *AffiliatedOf(ULONG ulAffiliatedType, void *pAffiliatedData)
{
    return ulAffiliatedType == FM_AFFILIATED_TYPE_DATA ? pAffiliatedData : nullptr;
}

} // namespace kqz::fo::entry

#endif
