// Whole-file replacement by temporary file, sync and rename.
#include "atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fs.hpp"
#include "text.hpp"

namespace quorle {

// Walks the path from its first component down, so each parent exists before its child is made:
// "/a/b" tries "/", "/a", then "/a/b". Components already there answer EEXIST and keep the mode
// they have; 0700 applies to new ones. An empty path makes nothing and succeeds.
Result<void> make_private_directories(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(Error::os(errno).context("Cannot create the directory " +
                                                            quorle::quoted(partial.native())));
        }
    }
    return {};
}

std::string temporary_prefix(const std::filesystem::path& path) {
    // For "history.json" this gives ".history.json.new-": the leading dot hides a leftover from
    // plain listings, and the name ties it to one target.
    return "." + path.filename().native() + ".new-";
}

void remove_stale_temporaries(const std::filesystem::path& dir, const std::string& prefix) {
    const DirPtr stream(::opendir(dir.c_str()));
    // A directory that cannot be opened counts as having nothing to clean up.
    if (!stream) return;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (std::string_view(entry->d_name).starts_with(prefix)) {
            ::unlinkat(::dirfd(stream.get()), entry->d_name, 0);
        }
    }
}

Result<std::filesystem::path> write_temporary(const std::filesystem::path& dir,
                                              const std::string& prefix, std::string_view text) {
    std::string name = (dir / (prefix + "XXXXXX")).native();
    // mkostemp writes the chosen characters over the six X's in place, so from here `name` is the
    // real path of a file it has just created.
    const Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(
            Error::os(errno).context("Cannot create a file in " + quorle::quoted(dir.native())));
    }
    auto written = write_fully(fd.get(), text);
    // The content has to be on disk before the rename; otherwise a crash could leave the target's
    // name on a file whose data never arrived.
    if (written && ::fsync(fd.get()) != 0) written = fail_os(errno);
    if (!written) {
        ::unlink(name.c_str());
        return std::unexpected(written.error().context("Cannot write " + quorle::quoted(name)));
    }
    return std::filesystem::path(std::move(name));
}

Result<void> replace_with(const std::filesystem::path& temporary,
                          const std::filesystem::path& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Kept before the unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(
            Error::os(error).context("Cannot replace " + quorle::quoted(target.native())));
    }
    // The rename itself lasts only once the directory is on disk.
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    const Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is still reported although the target already has its new content.
    if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0) {
        return std::unexpected(
            Error::os(errno).context("Cannot sync " + quorle::quoted(dir.native())));
    }
    return {};
}

Result<void> write_atomically(const std::filesystem::path& target, std::string_view text) {
    // A bare file name has an empty parent, so the current directory stands in. The temporary file
    // shares the target's directory, which keeps the rename within one file system.
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    auto temporary = write_temporary(dir, temporary_prefix(target), text);
    if (!temporary) return std::unexpected(temporary.error());
    return replace_with(*temporary, target);
}

}  // namespace quorle
