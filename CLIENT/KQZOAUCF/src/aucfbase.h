// What the configuration module and the item cache use of the client base:
// its trace, its error log and its allocator, behind one small seam so that
// the two modules call them in one way.
#ifndef KQZAUCF_BASE_H
#define KQZAUCF_BASE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kqz::aucf::base {

// String ids of the error log's texts.
inline constexpr uint32_t kTextPlain = 20807;      // an entry without inserts
inline constexpr uint32_t kTextLoadFailed = 20808; // group and item of the record
inline constexpr uint32_t kTextCallFailed = 20827; // the failing call and its code

// One entry and one exit line per call, when the client trace is on.
void Trace(int16_t kind, const char *name);
class Traced {
public:
    explicit Traced(const char *name) : name_(name) { Trace(0, name_); }
    ~Traced() { Trace(1, name_); }
    Traced(const Traced &) = delete;
    Traced &operator=(const Traced &) = delete;

private:
    const char *name_;
};

// Files one error log entry.
void LogError(const char *file, unsigned line, uint32_t message, uint32_t rc, uint32_t stringId,
              std::initializer_list<const char *> inserts = {});

// The client allocator: zero-filled blocks that callers free with it.
void *Alloc(size_t n, const char *file, int line);
void Free(void *p, const char *file, int line);

} // namespace kqz::aucf::base

#define AUCF_ALLOC(n)                ::kqz::aucf::base::Alloc((n), __FILE__, __LINE__)
#define AUCF_FREE(p)                 ::kqz::aucf::base::Free((p), __FILE__, __LINE__)
#define AUCF_LOG(msg, rc, text, ...) ::kqz::aucf::base::LogError(__FILE__, __LINE__, (msg), (rc), (text), {__VA_ARGS__})

#endif
