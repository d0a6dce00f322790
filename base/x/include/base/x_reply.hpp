// Ownership of what the X client library hands over (replies, events, errors): memory to be
// released with free. The toolkit and every plain-xcb client of ours use this one owner.
#pragma once

#include <xcb/xcb.h>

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

/// Waits for the reply to `cookie` (`fn` is the request's reply function). Without one, the
/// server's error reply goes to `error` when given (emptied when there is none: the connection
/// broke), and is released otherwise.
template <class T, class Cookie>
Reply<T> reply_of(xcb_connection_t* c, T* (*fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                  Cookie cookie, Reply<xcb_generic_error_t>* error = nullptr) {
    xcb_generic_error_t* raw_error = nullptr;
    Reply<T> reply(fn(c, cookie, &raw_error));
    Reply<xcb_generic_error_t> owned_error(raw_error);
    if (error != nullptr) *error = std::move(owned_error);
    return reply;
}

}  // namespace base::x
