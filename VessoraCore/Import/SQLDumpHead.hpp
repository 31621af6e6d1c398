// The first bytes of a statement (or of a statement within one) as the
// scanner's window moves on: a view into the window while they all lie in
// it, else a copy that grows with each window up to `limit` bytes, so the
// same bytes are read wherever the window's edges fall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vessora {

class SQLDumpHead {
public:
    explicit SQLDumpHead(std::size_t limit) : limit_(limit) {}

    // The bytes begin at input offset `at`.
    void begin(std::uint64_t at) {
        at_ = at;
        kept_.clear();
    }

    // Before the window holding input offsets [base, base + length) moves
    // on: keeps what of the head it holds.
    void keep(const char* window, std::uint64_t base, std::size_t length);

    // The head's bytes before input offset `end`, at most `limit`; the
    // window holds [base, base + length) and at least up to `end`.
    std::string_view view(const char* window, std::uint64_t base, std::size_t length,
                          std::uint64_t end);

    std::uint64_t at() const { return at_; }

private:
    std::size_t limit_;
    std::uint64_t at_ = 0;
    std::string kept_; // the bytes from at_ on, once the window has moved past at_
};

} // namespace vessora
