// The fields of the list manager's requests and answers (kqzlm.h): names
// with a 16-bit length, data with a 32-bit length, numbers little-endian.
// The reader never reads past the message: every take checks what is left
// and a short or overlong field makes the whole message bad.
#ifndef KQZLM_WIRE_H
#define KQZLM_WIRE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lmwire {

class Writer {
public:
    void U32(uint32_t v)
    {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        buf_.append(reinterpret_cast<const char *>(b), 4);
    }
    void Name(std::string_view s)
    {
        uint16_t n = static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size());
        unsigned char b[2] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)};
        buf_.append(reinterpret_cast<const char *>(b), 2);
        buf_.append(s.data(), n);
    }
    void Data(const void *p, uint32_t n)
    {
        U32(n);
        if (n)
            buf_.append(static_cast<const char *>(p), n);
    }
    const std::string &Bytes() const { return buf_; }
    std::string &Bytes() { return buf_; }

private:
    std::string buf_;
};

class Reader {
public:
    Reader(const void *p, size_t n) : p_(static_cast<const unsigned char *>(p)), left_(n) {}
    bool U32(uint32_t &v)
    {
        if (left_ < 4)
            return Fail();
        v = uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24;
        Skip(4);
        return true;
    }
    bool Name(std::string_view &s)
    {
        if (left_ < 2)
            return Fail();
        size_t n = size_t{p_[0]} | size_t{p_[1]} << 8;
        Skip(2);
        if (left_ < n)
            return Fail();
        s = std::string_view(reinterpret_cast<const char *>(p_), n);
        Skip(n);
        return true;
    }
    bool Data(const unsigned char *&p, uint32_t &n)
    {
        if (!U32(n))
            return false;
        if (left_ < n)
            return Fail();
        p = p_;
        Skip(n);
        return true;
    }
    bool Ok() const { return ok_; }
    size_t Left() const { return left_; }

private:
    bool Fail()
    {
        ok_ = false;
        left_ = 0;
        return false;
    }
    void Skip(size_t n)
    {
        p_ += n;
        left_ -= n;
    }
    const unsigned char *p_;
    size_t left_;
    bool ok_ = true;
};

// ASCII letters only: other bytes (parts of multi-byte characters) stay.
inline std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A name the manager accepts: 1..max bytes, no NUL inside.
inline bool NameOk(std::string_view s, size_t max)
{
    return !s.empty() && s.size() <= max && s.find('\0') == std::string_view::npos;
}

} // namespace lmwire

#endif
