/*
 * Moves a display's layout block between the display and a user setting through the callbacks in
 * ViewCfgPorts, without looking at its fields. Reading sizes the buffer by trial, since the store
 * reports the length only when the first read is too small; writing asks the display for the
 * length first. Both directions free their buffer on every path and hand the result to Done, so
 * the return value and the caller's RCSTRUCT agree.
 */
#include "viewcfg.h"

#include "kqz/bytes.h"

namespace kqz::sm {

namespace {

ULONG Done(RCSTRUCT *rc, ULONG code)
{
    if (rc) {
        rc->ulStruct = RCSTRUCT_STRUCT;
        rc->ulRC = code;
    }
    return code;
}

RCSTRUCT Fresh()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

} // namespace

ULONG GetViewCfg(const ViewCfgPorts &p, SIMSESSION *session, ULONG display, ULONG item, RCSTRUCT *rc)
{
    size_t size = kFirstReadSize;
    void *buffer = p.alloc(size);
    if (!buffer) {
        p.log(__LINE__, kMsgNoMemory, kRcNoMemory, "GetViewCfgData");
        return Done(rc, kRcNoMemory);
    }
    RCSTRUCT store = Fresh();
    ULONG r = p.get(session, item, buffer, static_cast<LONG>(size), &store);
    // A block of 1500 bytes fails the 1000-byte read, leaves 1500 in its first 16 bits, and is
    // read again at 1500. The length must be taken before the buffer is freed. A length of 0 ends
    // as kRcNoMemory, and a second kRcBufferSmall is treated as an ordinary failure.
    if (r == kRcBufferSmall) {
        // The store says how long the block is: read it once more, whole.
        size = bytes::Get16(buffer);
        p.free(buffer);
        buffer = size ? p.alloc(size) : nullptr;
        if (!buffer) {
            p.log(__LINE__, kMsgNoMemory, kRcNoMemory, "GetViewCfgData");
            return Done(rc, kRcNoMemory);
        }
        store = Fresh();
        r = p.get(session, item, buffer, static_cast<LONG>(size), &store);
    }
    if (r != 0) {
        p.free(buffer);
        if (r != kRcNotStored)
            p.log(__LINE__, kMsgSetting, r, "AuCnfGetVal");
        return Done(rc, r);
    }
    r = p.set(display, kDspLayout, buffer);
    if (r != 0)
        p.log(__LINE__, kMsgImaging, r, "SimDspSetWin");
    p.free(buffer);
    return Done(rc, r);
}

ULONG PutViewCfg(const ViewCfgPorts &p, SIMSESSION *session, ULONG display, ULONG item, RCSTRUCT *rc)
{
    ULONG length = 0;
    ULONG r = p.query(display, kDspLayoutLength, &length);
    if (r != 0) {
        p.log(__LINE__, kMsgImaging, r, "SimDspQueryWin");
        return Done(rc, r);
    }
    // A display without a layout block has nothing to keep.
    if (length == 0)
        return Done(rc, 0);
    void *buffer = p.alloc(length);
    if (!buffer) {
        p.log(__LINE__, kMsgNoMemory, kRcNoMemory, "PutViewCfgData");
        return Done(rc, kRcNoMemory);
    }
    r = p.query(display, kDspLayout, buffer);
    if (r != 0) {
        p.log(__LINE__, kMsgImaging, r, "SimDspQueryWin");
    } else {
        RCSTRUCT store = Fresh();
        // Reached only with a complete block, so a failed display query leaves the stored setting
        // untouched.
        r = p.put(session, item, buffer, static_cast<LONG>(length), &store);
        if (r != 0)
            p.log(__LINE__, kMsgSetting, r, "AuCnfPutVal");
    }
    p.free(buffer);
    return Done(rc, r);
}

} // namespace kqz::sm
