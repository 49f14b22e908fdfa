// The request block's header codec (see kqzlcblk.h).
#include "kqzlcblk.h"

#include "kqz/bytes.h"

#include <algorithm>
#include <cstring>

namespace kqz::lcblk {
namespace {

void PutText(uint8_t *pOut, size_t cbField, const char *pszText, size_t cbText)
{
    const size_t n = strnlen(pszText, std::min(cbText, cbField - 1));
    std::memcpy(pOut, pszText, n);
}

template <size_t N>
void GetText(const uint8_t *pIn, char (&szOut)[N])
{
    std::memcpy(szOut, pIn, N);
    szOut[N - 1] = '\0';
}

template <size_t N>
void GetBytes(const uint8_t *pIn, uint8_t (&abOut)[N])
{
    std::memcpy(abOut, pIn, N);
}

void SecureZero(void *p, size_t cb)
{
    volatile auto *pb = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < cb; ++i)
        pb[i] = 0;
}

} // namespace

void EncodeRequestHeader(const LibRequestBlock &h, uint8_t *pOut)
{
    std::memset(pOut, 0, kHeaderSize);
    PutText(pOut + kOffDatabase, kLenDatabase, h.szDatabase, sizeof h.szDatabase);
    PutText(pOut + kOffApplication, kLenApplication, h.szApplication, sizeof h.szApplication);
    PutText(pOut + kOffPatron, kLenPatron, h.szPatron, sizeof h.szPatron);
    std::memcpy(pOut + kOffPassword, h.abPassword, kLenPassword - 1);
    bytes::PutLe32(pOut + kOffChangePassword, h.fChangePassword);
    if (h.fChangePassword == 1)
        std::memcpy(pOut + kOffNewPassword, h.abNewPassword, kLenPassword - 1);
    bytes::PutLe32(pOut + kOffSecondPatronFlag, h.fSecondPatron);
    if (h.fSecondPatron == 1) {
        PutText(pOut + kOffSecondPatron, kLenPatron, h.szSecondPatron, sizeof h.szSecondPatron);
        std::memcpy(pOut + kOffSecondPassword, h.abSecondPassword, kLenPassword - 1);
    }
    bytes::PutLe16(pOut + kOffNumOrders, h.usNumOrders);
    PutText(pOut + kOffRandomLetters, kLenRandomLetters, h.szRandomLetters, sizeof h.szRandomLetters);
    bytes::PutLe32(pOut + kOffRequestNumber, h.ulRequestNumber);
    bytes::PutLe32(pOut + kOffTotalLength, h.ulTotalLength);
    PutText(pOut + kOffWorkstationId, kLenWorkstationId, h.szWorkstationId, sizeof h.szWorkstationId);
    bytes::PutLe32(pOut + kOffRequestMode, h.ulRequestMode);
}

bool DecodeRequestHeader(const void *pIn, size_t cbIn, LibRequestBlock *pHeader)
{
    *pHeader = LibRequestBlock{};
    if (pIn == nullptr || cbIn < kHeaderSize)
        return false;
    const auto *p = static_cast<const uint8_t *>(pIn);
    LibRequestBlock &h = *pHeader;
    GetText(p + kOffDatabase, h.szDatabase);
    GetText(p + kOffApplication, h.szApplication);
    GetText(p + kOffPatron, h.szPatron);
    GetBytes(p + kOffPassword, h.abPassword);
    h.abPassword[kLenPassword - 1] = 0;
    h.fChangePassword = bytes::GetLe32(p + kOffChangePassword);
    GetBytes(p + kOffNewPassword, h.abNewPassword);
    h.abNewPassword[kLenPassword - 1] = 0;
    h.fSecondPatron = bytes::GetLe32(p + kOffSecondPatronFlag);
    GetText(p + kOffSecondPatron, h.szSecondPatron);
    GetBytes(p + kOffSecondPassword, h.abSecondPassword);
    h.abSecondPassword[kLenPassword - 1] = 0;
    h.usNumOrders = bytes::GetLe16(p + kOffNumOrders);
    GetText(p + kOffRandomLetters, h.szRandomLetters);
    h.ulRequestNumber = bytes::GetLe32(p + kOffRequestNumber);
    h.ulTotalLength = bytes::GetLe32(p + kOffTotalLength);
    GetText(p + kOffWorkstationId, h.szWorkstationId);
    h.ulRequestMode = bytes::GetLe32(p + kOffRequestMode);
    return true;
}

void WipePasswords(uint8_t *pHeader)
{
    SecureZero(pHeader + kOffPassword, kLenPassword);
    SecureZero(pHeader + kOffNewPassword, kLenPassword);
    SecureZero(pHeader + kOffSecondPassword, kLenPassword);
}

void WipePasswords(LibRequestBlock &h)
{
    SecureZero(h.abPassword, sizeof h.abPassword);
    SecureZero(h.abNewPassword, sizeof h.abNewPassword);
    SecureZero(h.abSecondPassword, sizeof h.abSecondPassword);
}

} // namespace kqz::lcblk
