// Small file-system pieces the modes share: an owned descriptor, an owned directory stream and
// path joining as a path library does it.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/fd.hpp"

namespace quorle {

/// Owns a file descriptor; closes it on release (the lowest layer's owner).
using base::Fd;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

/// Owns a directory stream from opendir.
using DirPtr = std::unique_ptr<DIR, DirCloser>;

/// `dir` joined with `name`, without a second separator when `dir` already ends with one.
inline std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.ends_with('/')) path += '/';
    return path.append(name);
}

}  // namespace quorle
