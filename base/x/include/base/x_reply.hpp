// Ownership of what the X client library hands over (replies, events, errors): memory to be
// released with free. The toolkit and every plain-xcb client of ours use this one owner.
#pragma once

#include <cstdlib>
#include <memory>

namespace base::x {

/// Frees memory the X client library hands over.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

/// An owned reply, event or error from the X client library.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace base::x
