// Inside the common services: the one-block cipher of CmnEncrypt, apart from
// where its key comes from, so that it can be checked against known answers.
#ifndef KQZ_COMN_CMNDES_H
#define KQZ_COMN_CMNDES_H

#include <nettle/des.h>

#include <cstdint>

namespace kqz::cmn {

constexpr unsigned kDesBlockSize = DES_BLOCK_SIZE;
constexpr unsigned kDesKeySize = DES_KEY_SIZE;

// Enciphers one DES block under the key; then every zero byte of the result
// becomes 1, because callers keep the result as a NUL-terminated text.
inline void EncipherBlock(const uint8_t key[kDesKeySize], const uint8_t in[kDesBlockSize], uint8_t out[kDesBlockSize])
{
    des_ctx ctx;
    des_set_key(&ctx, key); // the schedule is set for weak keys too; the key file never holds one
    des_encrypt(&ctx, kDesBlockSize, out, in);
    for (unsigned i = 0; i < kDesBlockSize; ++i)
        if (out[i] == 0)
            out[i] = 1;
}

} // namespace kqz::cmn

#endif
