// Icon lookups off the thread that answers keys: one worker thread owns the `Finder` and the
// cache, takes lookups from a queue and hands its answers back through a descriptor that the
// popup's event loop watches with its other descriptors (its watched_fd / on_fd_ready pair); the
// popup then takes the answers and draws. The same lookup asked twice is queued once, and one
// already answered is answered at once.
//
// The worker reads the theme indexes, stamps the directories and reads the cache file before its
// first lookup, so none of that delays the first frame; when it stops it writes the cache anew if
// it found anything the file did not hold.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "error.hpp"
#include "icons/cache.hpp"
#include "icons/theme.hpp"

namespace quorle::icons {

struct ServiceOptions {
    std::string theme;  ///< the chosen theme (`choose_theme`)
    SearchPaths paths;  ///< usually `SearchPaths::from_environment()`
    /// Where results are kept across popups; nothing: not kept.
    std::optional<std::filesystem::path> cache_file;
};

/// One lookup's outcome.
struct Answer {
    Request request;
    std::optional<std::string> file;  ///< nothing: the icon is found nowhere
    bool from_cache = false;          ///< taken from the cache file rather than looked up

    bool operator==(const Answer&) const = default;
};

class LookupService {
  public:
    /// Starts the worker. The only failure is the descriptor's creation.
    static Result<std::unique_ptr<LookupService>> start(ServiceOptions options);

    /// Stops the worker (lookups still queued are dropped), waits for it to write the cache and
    /// end.
    ~LookupService();
    LookupService(const LookupService&) = delete;
    LookupService& operator=(const LookupService&) = delete;

    /// Readable while answers wait for `take`.
    int ready_fd() const { return ready_.get(); }

    /// The answer to `request` when `take` has already given it (the outer optional empty
    /// otherwise); else queues it for the worker, once however often it is asked, and the
    /// answer comes through `ready_fd`.
    std::optional<std::optional<std::string>> lookup(const Request& request);

    /// The answers that arrived since the last call, in the order the worker gave them; clears
    /// `ready_fd`. Never blocks.
    std::vector<Answer> take();

  private:
    LookupService(ServiceOptions options, base::Fd ready);
    void run();
    void deliver(std::vector<Answer> answers);

    ServiceOptions options_;
    base::Fd ready_;

    // Shared with the worker, under `mutex_`.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    std::vector<Answer> answers_;
    bool stopping_ = false;

    // The caller's own: what was asked, and the answers taken so far.
    std::map<Request, std::optional<std::optional<std::string>>> asked_;

    std::thread worker_;
};

}  // namespace quorle::icons
