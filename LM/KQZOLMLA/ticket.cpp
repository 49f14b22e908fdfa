// The configuration ticket's one encoder and decoder, and its seal; see
// kqzcnftk.h.
#include "kqzcnftk.h"
#include "kqzlm.h"

#include "kqz/bytes.h"

#include <sodium.h>

#include <cstring>

namespace {

// libsodium refuses hash and key lengths outside these limits at run time, and Seal does not look
// at the return code; the sizes are therefore checked while compiling.
static_assert(CNF_TK_SEAL_SIZE <= crypto_generichash_BYTES_MAX && CNF_TK_SEAL_SIZE >= crypto_generichash_BYTES_MIN);
static_assert(CNF_KEY_SIZE >= crypto_generichash_KEYBYTES_MIN && CNF_KEY_SIZE <= crypto_generichash_KEYBYTES_MAX);

// The static is initialised once, under the language's own guard against racing threads.
// sodium_init returns 1 if the library was already initialised, hence the test for >= 0. A failure
// is remembered as well and not tried again.
bool Ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Writes the full width, so no earlier bytes of the buffer remain in the record. At least one zero
// always ends the text: in a field of 8, ten letters are cut to seven.
void PutText(uint8_t *at, size_t width, const char *text)
{
    std::memset(at, 0, width);
    const size_t n = strnlen(text, width - 1);
    std::memcpy(at, text, n);
}

// A text field that ends within its width.
bool GetText(const uint8_t *at, size_t width, char *out)
{
    const auto *p = reinterpret_cast<const char *>(at);
    // Without a zero inside the field strnlen returns the full width, and the field is rejected
    // rather than read past its end.
    const size_t n = strnlen(p, width);
    if (n == width)
        return false;
    // Only the text itself is carried over; bytes that follow its terminator in the record are
    // replaced by zeros in out, which must have room for width bytes.
    std::memset(out, 0, width);
    std::memcpy(out, p, n);
    return true;
}

// Keyed hash over the first CNF_TICKET_SEALED bytes of the encoded record. The seal field must lie
// outside that range: CnfSealTicket hashes while the field is zero, CnfCheckTicket while it is
// filled, and both have to get the same value.
void Seal(const uint8_t *record, const uint8_t *key, uint8_t *seal)
{
    crypto_generichash(seal, CNF_TK_SEAL_SIZE, record, CNF_TICKET_SEALED, key, CNF_KEY_SIZE);
}

} // namespace

extern "C" {

// Writes each field at its fixed offset, integers in little-endian order, so the record does not
// depend on the padding or byte order of the structure. The seal is copied from pIn, not computed;
// CnfSealTicket does that afterwards. Both pointers must be valid.
KQZAPI void CnfEncodeTicket(const CNFTICKETFIELDS *pIn, CNFTICKET *pOut)
{
    uint8_t *r = pOut->abTicket;
    kqz::bytes::PutLe32(r + CNF_TK_OFF_VERSION, pIn->ulVersion);
    kqz::bytes::PutLe32(r + CNF_TK_OFF_SIZE, pIn->ulSize);
    PutText(r + CNF_TK_OFF_LIBRARY, CNF_TK_LIBRARY_SIZE, pIn->szLibrary);
    PutText(r + CNF_TK_OFF_USER, CNF_TK_USER_SIZE, pIn->szUserId);
    PutText(r + CNF_TK_OFF_WORKSTATION, CNF_TK_WORKSTATION_SIZE, pIn->szWorkstation);
    kqz::bytes::PutLe32(r + CNF_TK_OFF_RIGHTS, pIn->flRights);
    kqz::bytes::PutLe64(r + CNF_TK_OFF_ISSUED, pIn->ullIssued);
    kqz::bytes::PutLe64(r + CNF_TK_OFF_EXPIRES, pIn->ullExpires);
    std::memcpy(r + CNF_TK_OFF_NONCE, pIn->abNonce, CNF_TK_NONCE_SIZE);
    std::memcpy(r + CNF_TK_OFF_SEAL, pIn->abSeal, CNF_TK_SEAL_SIZE);
}

// Checks the form only: exact size and three terminated texts. Version, times and seal are handed
// over unjudged, so success here does not mean the ticket is valid; CnfCheckTicket decides that.
// pOut may be null, and on failure it receives all zeros.
KQZAPI APIRET CnfDecodeTicket(const void *p, ULONG cb, CNFTICKETFIELDS *pOut)
{
    CNFTICKETFIELDS f{};
    const auto *r = static_cast<const uint8_t *>(p);
    // The order matters: pointer and size are tested before GetText reads the record.
    const bool ok = r && cb == CNF_TICKET_SIZE && GetText(r + CNF_TK_OFF_LIBRARY, CNF_TK_LIBRARY_SIZE, f.szLibrary) &&
                    GetText(r + CNF_TK_OFF_USER, CNF_TK_USER_SIZE, f.szUserId) &&
                    GetText(r + CNF_TK_OFF_WORKSTATION, CNF_TK_WORKSTATION_SIZE, f.szWorkstation);
    if (ok) {
        f.ulVersion = kqz::bytes::GetLe32(r + CNF_TK_OFF_VERSION);
        f.ulSize = kqz::bytes::GetLe32(r + CNF_TK_OFF_SIZE);
        f.flRights = kqz::bytes::GetLe32(r + CNF_TK_OFF_RIGHTS);
        f.ullIssued = kqz::bytes::GetLe64(r + CNF_TK_OFF_ISSUED);
        f.ullExpires = kqz::bytes::GetLe64(r + CNF_TK_OFF_EXPIRES);
        std::memcpy(f.abNonce, r + CNF_TK_OFF_NONCE, CNF_TK_NONCE_SIZE);
        std::memcpy(f.abSeal, r + CNF_TK_OFF_SEAL, CNF_TK_SEAL_SIZE);
    } else {
        // A bad user or workstation field is found after earlier texts were already stored in f,
        // so the partial result is wiped before it can reach pOut.
        f = CNFTICKETFIELDS{};
    }
    if (pOut)
        *pOut = f;
    // sodium_memzero is used because the compiler may drop an ordinary memset on a variable that
    // is about to go out of scope.
    sodium_memzero(&f, sizeof f);
    return ok ? NO_ERROR : LM_RC_BAD_TICKET;
}

// Fills in version, size, nonce and seal itself, overwriting what the caller put there, and
// returns both the finished fields and the encoded record. A null argument and a failed library
// start share one code, LM_RC_NO_KEY.
KQZAPI APIRET CnfSealTicket(CNFTICKETFIELDS *pFields, const uint8_t *pKey, CNFTICKET *pOut)
{
    if (!pFields || !pKey || !pOut || !Ready())
        return LM_RC_NO_KEY;
    pFields->ulVersion = CNF_TICKET_VERSION;
    pFields->ulSize = CNF_TICKET_SIZE;
    // A fresh nonce makes two tickets with otherwise equal fields differ.
    randombytes_buf(pFields->abNonce, sizeof pFields->abNonce);
    std::memset(pFields->abSeal, 0, sizeof pFields->abSeal);
    CnfEncodeTicket(pFields, pOut);
    // The seal can be computed only after encoding because it covers the encoded bytes; it is
    // written straight into the record and then copied back, so that fields and record agree.
    Seal(pOut->abTicket, pKey, pOut->abTicket + CNF_TK_OFF_SEAL);
    std::memcpy(pFields->abSeal, pOut->abTicket + CNF_TK_OFF_SEAL, CNF_TK_SEAL_SIZE);
    return NO_ERROR;
}

// Accepts a ticket only if form, seal, version, size, time and workstation all hold. Every failure
// returns the same LM_RC_BAD_TICKET, so the caller does not learn which test failed, and pOut has
// contents only on success.
KQZAPI APIRET CnfCheckTicket(const void *p, ULONG cb, const uint8_t *pKey, const char *pszWorkstation, uint64_t ullNow,
                             CNFTICKETFIELDS *pOut)
{
    if (pOut)
        *pOut = CNFTICKETFIELDS{};
    CNFTICKETFIELDS f{};
    if (!pKey || !pszWorkstation || !Ready() || CnfDecodeTicket(p, cb, &f) != NO_ERROR)
        return LM_RC_BAD_TICKET;
    uint8_t seal[CNF_TK_SEAL_SIZE];
    // Hashes the bytes as received, not a re-encoding of the decoded fields. CnfDecodeTicket has
    // already confirmed a non-null pointer and the full ticket size.
    Seal(static_cast<const uint8_t *>(p), pKey, seal);
    // The seal first, in constant time: nothing of a forged ticket is believed.
    const bool sealed = sodium_memcmp(seal, f.abSeal, sizeof seal) == 0;
    // The issue time may lie up to CNF_TICKET_AHEAD_SECONDS in the future, which allows for clocks
    // that differ. The expiry second is already too late: with ullExpires 1600, a ullNow of 1599
    // passes and 1600 fails. The workstation must match exactly, letter case included.
    const bool ok = sealed && f.ulVersion == CNF_TICKET_VERSION && f.ulSize == CNF_TICKET_SIZE &&
                    f.ullIssued <= ullNow + CNF_TICKET_AHEAD_SECONDS && ullNow < f.ullExpires &&
                    std::strcmp(f.szWorkstation, pszWorkstation) == 0;
    if (ok && pOut)
        *pOut = f;
    sodium_memzero(&f, sizeof f);
    return ok ? NO_ERROR : LM_RC_BAD_TICKET;
}

} // extern "C"
