/*
 * What every routine of KQZOWFSV shares: the frame (input length taken,
 * reply length cleared, the caller's process id on this thread's records),
 * the return-code record that doubles as the log's carrier, and the table
 * of routines the broker may call. A family of routines is one file that
 * adds its entries to the table (kServices in svtable.cpp).
 */
#ifndef KQZOWFSV_SVFRAME_H
#define KQZOWFSV_SVFRAME_H

#include "kqzowfbk.h"
#include "kqzowful.h"

#include "kqzapi.h"
#include "kqz/bytes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kqz::wfsv {

using kqz::bytes::GetLe32;

// A routine's view of its request: the input bytes and where the reply goes.
class Frame {
public:
    Frame(SRVCALLSTRUCT *call, void *data, ULONG *pcb, ULONG capacity, const char *name)
        : call_(call), data_(static_cast<uint8_t *>(data)), pcb_(pcb), capacity_(capacity), name_(name)
    {
        input_ = pcb ? *pcb : 0;
        if (pcb)
            *pcb = 0;
        if (input_ >= 4)
            KqzWfSetRequestPid(GetLe32(data_));
        rc_.ulStruct = RCSTRUCT_STRUCT;
    }
    ~Frame() { KqzWfSetRequestPid(0); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    ULONG input() const { return input_; }
    ULONG capacity() const { return capacity_; }
    const uint8_t *in() const { return data_; }
    // A NUL-ended text of a fixed field of the input (cut at the field's end).
    std::string Field(size_t at, size_t width) const
    {
        if (at >= input_)
            return {};
        size_t w = std::min<size_t>(width, input_ - at);
        const char *p = reinterpret_cast<const char *>(data_ + at);
        return std::string(p, strnlen(p, w));
    }
    SIMSESSION *session() const { return call_->pSession->logon.hSession; }
    SESSIONSTRUCT *broker() const { return call_->pSession; }
    RCSTRUCT &rc() { return rc_; }
    // A request too short (or not of its size) for the routine: 902, logged.
    ULONG ShortInput(const char *text = "Exit, NOT enough input data passed to function.")
    {
        Misc(text, WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    // Releases a result block of the library (none when 0).
    void Free(uintptr_t block)
    {
        if (!block)
            return;
        RCSTRUCT rc{};
        ZarUdiFree(session(), reinterpret_cast<void *>(block), &rc);
    }
    // Writes the reply (never more than the capacity): false when it would not fit.
    bool Reply(const void *p, size_t n)
    {
        if (n > capacity_)
            return false;
        std::memcpy(data_, p, n);
        *pcb_ = static_cast<ULONG>(n);
        return true;
    }
    void Log(ULONG kind, long rc, long rc2, const char *api, const std::string &text)
    {
        rc_.ulStruct = RCSTRUCT_STRUCT;
        rc_.hErrLog = 0;
        rc_.ulRC = static_cast<ULONG>(rc);
        rc_.ulExtRC = static_cast<ULONG>(rc2);
        rc_.pApplData = const_cast<char *>(api);
        rc_.ulApplData = kind;
        WRITELOG(&rc_, call_->pSession, name_, text.c_str());
    }
    void Misc(const std::string &text, long rc = 0, long rc2 = 0) { Log(WF_LOG_MISC, rc, rc2, "", text); }
    // Before a library call: a CALL record; the library's codes go in after.
    RCSTRUCT *Call(const char *api, const std::string &text = "Entry")
    {
        Log(WF_LOG_CALL, 0, 0, api, text);
        rc_.ulRC = rc_.ulExtRC = 0;
        rc_.usParam = 0;
        rc_.ulParam1 = rc_.ulParam2 = 0;
        return &rc_;
    }
    // After it: the record (now RETN) with the library's codes.
    void Returned(const std::string &text) { WRITELOG(&rc_, call_->pSession, name_, text.c_str()); }

private:
    SRVCALLSTRUCT *call_;
    uint8_t *data_;
    ULONG *pcb_;
    ULONG capacity_;
    const char *name_;
    ULONG input_ = 0;
    RCSTRUCT rc_{};
};

// Input layouts shared by several routines.
inline constexpr size_t kPidField = 4;
inline constexpr size_t kIdField = 17; // 16 characters and a NUL

// Frees the result block a library call handed back in ulParam1 (if any).
inline void FreeResult(Frame &f, RCSTRUCT &rc)
{
    if (!rc.ulParam1)
        return;
    void *block = reinterpret_cast<void *>(rc.ulParam1);
    rc.ulParam1 = 0;
    RCSTRUCT frc{};
    frc.ulStruct = RCSTRUCT_STRUCT;
    ZarUdiFree(f.session(), block, &frc);
}

struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};

struct Service {
    const char *name;
    PFNSERVICE routine;
};

} // namespace kqz::wfsv

#endif
