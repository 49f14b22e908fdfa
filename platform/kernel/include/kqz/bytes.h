/*
 * Numbers in bytes: the one codec of the tree for values that sit in a record,
 * a file or a frame at any address.
 *
 * Three byte orders are offered, each under its own name so that a reader
 * sees which one a record uses: little-endian (files and the list manager's
 * and the window layer's records), big-endian (frames between isolator
 * programs and APPC partners) and host order (the system's own records in
 * memory and on a same-platform wire; converting them for a partner of
 * another platform is the isolator codec's business). Every access goes
 * through memcpy or single bytes, so alignment never matters.
 *
 * Writer appends to a growing byte string; Reader takes from a bounded span
 * and never reads past it: a take that does not fit fails, and so does every
 * take after it, so a caller may read a whole record and test Ok() once.
 */
#ifndef KQZ_BYTES_H
#define KQZ_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kqz::bytes {

// ---- host order -----------------------------------------------------------

inline uint16_t Get16(const void *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Get32(const void *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t Get64(const void *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Put16(void *p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}
inline void Put32(void *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
inline void Put64(void *p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// ---- little-endian --------------------------------------------------------

inline uint16_t GetLe16(const void *v)
{
    const auto *p = static_cast<const uint8_t *>(v);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetLe32(const void *v)
{
    const auto *p = static_cast<const uint8_t *>(v);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetLe64(const void *v)
{
    const auto *p = static_cast<const uint8_t *>(v);
    return uint64_t{GetLe32(p)} | uint64_t{GetLe32(p + 4)} << 32;
}
inline void PutLe16(void *v, uint16_t x)
{
    auto *p = static_cast<uint8_t *>(v);
    p[0] = static_cast<uint8_t>(x);
    p[1] = static_cast<uint8_t>(x >> 8);
}
inline void PutLe32(void *v, uint32_t x)
{
    auto *p = static_cast<uint8_t *>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(x >> (8 * i));
}
inline void PutLe64(void *v, uint64_t x)
{
    auto *p = static_cast<uint8_t *>(v);
    PutLe32(p, static_cast<uint32_t>(x));
    PutLe32(p + 4, static_cast<uint32_t>(x >> 32));
}

// ---- big-endian -----------------------------------------------------------

inline uint16_t GetBe16(const void *v)
{
    const auto *p = static_cast<const uint8_t *>(v);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t GetBe32(const void *v)
{
    const auto *p = static_cast<const uint8_t *>(v);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint64_t GetBe64(const void *v)
{
    const auto *p = static_cast<const uint8_t *>(v);
    return uint64_t{GetBe32(p)} << 32 | uint64_t{GetBe32(p + 4)};
}
inline void PutBe16(void *v, uint16_t x)
{
    auto *p = static_cast<uint8_t *>(v);
    p[0] = static_cast<uint8_t>(x >> 8);
    p[1] = static_cast<uint8_t>(x);
}
inline void PutBe32(void *v, uint32_t x)
{
    auto *p = static_cast<uint8_t *>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}
inline void PutBe64(void *v, uint64_t x)
{
    auto *p = static_cast<uint8_t *>(v);
    PutBe32(p, static_cast<uint32_t>(x >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(x));
}

// The byte order of a Writer or Reader.
enum class Order { Little, Big, Host };

// ---- writer ---------------------------------------------------------------

// Appends numbers, fixed texts and length-prefixed fields to a byte string.
class Writer {
public:
    explicit Writer(Order order = Order::Little) : order_(order) {}

    void U8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
    void U16(uint16_t v)
    {
        uint8_t b[2];
        order_ == Order::Little ? PutLe16(b, v) : order_ == Order::Big ? PutBe16(b, v) : Put16(b, v);
        Raw(b, 2);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        order_ == Order::Little ? PutLe32(b, v) : order_ == Order::Big ? PutBe32(b, v) : Put32(b, v);
        Raw(b, 4);
    }
    void U64(uint64_t v)
    {
        uint8_t b[8];
        order_ == Order::Little ? PutLe64(b, v) : order_ == Order::Big ? PutBe64(b, v) : Put64(b, v);
        Raw(b, 8);
    }
    void Raw(const void *p, std::size_t n)
    {
        if (n)
            buf_.append(static_cast<const char *>(p), n);
    }
    // A text in a field of exactly width bytes: cut, or padded with pad.
    void Fixed(std::string_view s, std::size_t width, char pad = '\0')
    {
        const std::size_t n = s.size() < width ? s.size() : width;
        buf_.append(s.data(), n);
        buf_.append(width - n, pad);
    }
    // A name: a 16-bit length and its bytes (cut at 65535).
    void Name(std::string_view s)
    {
        const auto n = static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size());
        U16(n);
        Raw(s.data(), n);
    }
    // Data: a 32-bit length and its bytes.
    void Data(const void *p, uint32_t n)
    {
        U32(n);
        Raw(p, n);
    }
    std::size_t Size() const { return buf_.size(); }
    const std::string &Bytes() const { return buf_; }
    std::string &Bytes() { return buf_; }

private:
    Order order_;
    std::string buf_;
};

// ---- reader ---------------------------------------------------------------

// Takes numbers and fields from a bounded span; after the first take that
// does not fit, every take fails and Ok() is false.
class Reader {
public:
    Reader(const void *p, std::size_t n, Order order = Order::Little)
        : p_(static_cast<const uint8_t *>(p)), left_(n), order_(order)
    {
    }

    bool U8(uint8_t &v)
    {
        if (!Have(1))
            return false;
        v = p_[0];
        Skip(1);
        return true;
    }
    bool U16(uint16_t &v)
    {
        if (!Have(2))
            return false;
        v = order_ == Order::Little ? GetLe16(p_) : order_ == Order::Big ? GetBe16(p_) : Get16(p_);
        Skip(2);
        return true;
    }
    bool U32(uint32_t &v)
    {
        if (!Have(4))
            return false;
        v = order_ == Order::Little ? GetLe32(p_) : order_ == Order::Big ? GetBe32(p_) : Get32(p_);
        Skip(4);
        return true;
    }
    bool U64(uint64_t &v)
    {
        if (!Have(8))
            return false;
        v = order_ == Order::Little ? GetLe64(p_) : order_ == Order::Big ? GetBe64(p_) : Get64(p_);
        Skip(8);
        return true;
    }
    // n bytes in place.
    bool Raw(const uint8_t *&p, std::size_t n)
    {
        if (!Have(n))
            return false;
        p = p_;
        Skip(n);
        return true;
    }
    bool Copy(void *out, std::size_t n)
    {
        const uint8_t *p = nullptr;
        if (!Raw(p, n))
            return false;
        if (n)
            std::memcpy(out, p, n);
        return true;
    }
    // A field of width bytes as text, up to its first zero byte.
    bool Fixed(std::string &s, std::size_t width)
    {
        const uint8_t *p = nullptr;
        if (!Raw(p, width))
            return false;
        const auto *c = reinterpret_cast<const char *>(p);
        s.assign(c, strnlen(c, width));
        return true;
    }
    bool Name(std::string_view &s)
    {
        uint16_t n = 0;
        const uint8_t *p = nullptr;
        if (!U16(n) || !Raw(p, n))
            return false;
        s = std::string_view(reinterpret_cast<const char *>(p), n);
        return true;
    }
    bool Data(const uint8_t *&p, uint32_t &n) { return U32(n) && Raw(p, n); }
    // Passes over n bytes.
    bool Pass(std::size_t n)
    {
        if (!Have(n))
            return false;
        Skip(n);
        return true;
    }
    bool Ok() const { return ok_; }
    std::size_t Left() const { return left_; }

private:
    bool Have(std::size_t n)
    {
        if (ok_ && left_ >= n)
            return true;
        ok_ = false;
        left_ = 0;
        return false;
    }
    void Skip(std::size_t n)
    {
        p_ += n;
        left_ -= n;
    }

    const uint8_t *p_;
    std::size_t left_;
    Order order_;
    bool ok_ = true;
};

} // namespace kqz::bytes

#endif
