#include "VessoraCore/Import/SQLDumpHead.hpp"

#include <algorithm>

namespace vessora {

void SQLDumpHead::keep(const char* window, std::uint64_t base, std::size_t length) {
    // What is kept reaches the window: it was kept up to the last window's
    // end, and the window moves by less than that.
    const std::uint64_t have = at_ + kept_.size();
    const std::uint64_t end = std::min<std::uint64_t>(at_ + limit_, base + length);
    if (have >= end || have < base)
        return;
    kept_.append(window + (have - base), static_cast<std::size_t>(end - have));
}

std::string_view SQLDumpHead::view(const char* window, std::uint64_t base, std::size_t length,
                                   std::uint64_t end) {
    end = std::min<std::uint64_t>(end, at_ + limit_);
    if (end <= at_)
        return {};
    if (kept_.empty() && at_ >= base)
        return std::string_view(window + (at_ - base), static_cast<std::size_t>(end - at_));
    keep(window, base, std::min<std::size_t>(length, static_cast<std::size_t>(end - base)));
    return std::string_view(kept_).substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(kept_.size(), end - at_)));
}

} // namespace vessora
