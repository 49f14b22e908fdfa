// The two public field calls: a run of fields, described by field
// descriptors, between the library server's own form and a partner's wire
// form by the wire's one field codec. Every field is bounded by the bytes
// the caller says are there before the codec touches it.
#include "lsint.h"

#include "kqzllnet.h"

namespace net = kqz::ls::net;
using namespace kqz::ls;

namespace {

// A stop of the codec as the public calls answer it.
APIRET CodeOf(const net::Result &r)
{
    switch (r.fault) {
    case net::Fault::kNone: return 0;
    case net::Fault::kPastEnd: return LS_RC_PAST_REMAINING;
    case net::Fault::kBadType: return LS_RC_BAD_FIELD_TYPE;
    case net::Fault::kCodec: return r.rc;
    }
    return r.rc;
}

} // namespace

extern "C" {

KQZAPI APIRET LLsPackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, const void *pSrc,
                            void *pDest, uint16_t fLengthChoice, uint16_t *pusDone)
{
    if (cDesc && (!pDesc || !pSrc || !pDest))
        return ERROR_INVALID_PARAMETER;
    net::FieldOptions opt;
    opt.varcharAtWidth = fLengthChoice != 1;
    uint16_t done = cDesc;
    const net::Result r = net::ConvertFields(h, net::Way::kToNetwork, pDesc, cDesc, static_cast<const uint8_t *>(pSrc),
                                             static_cast<uint8_t *>(pDest), cbAvailable, opt, &done);
    if (r.fault == net::Fault::kBadType)
        Report(LS_RC_BAD_FIELD_TYPE, 1, 0, nullptr, __LINE__, Num(done), Num(cDesc));
    if (pusDone)
        *pusDone = done;
    return CodeOf(r);
}

KQZAPI APIRET LLsUnpackFields(HISO h, uint16_t cDesc, const ISOFIELDDESC *pDesc, uint32_t cbAvailable, uint32_t cbTotal,
                              const void *pSrc, uint32_t fCharOption, void *pDest, uint16_t *pusFailed)
{
    if (cDesc && (!pDesc || !pSrc || !pDest))
        return ERROR_INVALID_PARAMETER;
    net::FieldOptions opt;
    opt.holdVarchar = false;
    opt.terminator = fCharOption;
    uint16_t failed = cDesc;
    const net::Result r =
        net::ConvertFields(h, net::Way::kFromNetwork, pDesc, cDesc, static_cast<const uint8_t *>(pSrc),
                           static_cast<uint8_t *>(pDest), cbAvailable, opt, &failed);
    if (pusFailed)
        *pusFailed = failed;
    if (r.fault == net::Fault::kBadType)
        Report(LS_RC_BAD_FIELD_TYPE, 1, 0, nullptr, __LINE__, Num(failed), Num(cDesc));
    else if (r.fault == net::Fault::kPastEnd && pDesc[failed].bType == ISO_FT_VARCHAR)
        Report(LS_RC_PAST_REMAINING, 1, 0, nullptr, __LINE__, Num(failed), Num(pDesc[failed].ulLength), Num(cDesc));
    if (r.fault != net::Fault::kNone)
        return CodeOf(r);
    if (cbTotal && r.used != cbTotal) {
        Report(LS_RC_NOT_AT_LENGTH, 1, 0, nullptr, __LINE__, Num(r.used), Num(cbTotal));
        return LS_RC_NOT_AT_LENGTH;
    }
    return 0;
}

} // extern "C"
