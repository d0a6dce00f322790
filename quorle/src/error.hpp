// The launcher's error value: the lowest layer's (base/error.hpp), named in the launcher's
// namespace.
#pragma once

#include "base/error.hpp"

namespace quorle {

using base::Error;
using base::fail;
using base::fail_os;
using base::Result;

}  // namespace quorle
