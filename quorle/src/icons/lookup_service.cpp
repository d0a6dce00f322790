// The icon lookup worker: its queue, its descriptor and its use of the cache file.
#include "icons/lookup_service.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "logging.hpp"
#include "text.hpp"

namespace quorle::icons {
namespace {

// Runs icon lookups on a worker thread and remembers on the caller's side what was asked and
// answered. A request goes from lookup through queue_ to run, which tries the cached results and
// then the Finder; deliver puts the answers in answers_ and signals ready_, and take copies them
// into asked_, where a later lookup finds them. mutex_ guards queue_, answers_ and stopping_;
// asked_ has no lock, so lookup and take must be called from one thread. The cache file is read
// before the first batch and written, if anything was added, after the last.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::icons");
    return logger;
}

}  // namespace

Result<std::unique_ptr<LookupService>> LookupService::start(ServiceOptions options) {
    base::Fd ready(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (ready.get() < 0) {
        return std::unexpected(
            Error::os(errno).context("Cannot create the icon lookups' descriptor"));
    }
    std::unique_ptr<LookupService> service(new LookupService(std::move(options), std::move(ready)));
    // Started once the object is complete, since run reads options_ straight away.
    service->worker_ = std::thread([raw = service.get()] { raw->run(); });
    return service;
}

LookupService::LookupService(ServiceOptions options, base::Fd ready)
    : options_(std::move(options)), ready_(std::move(ready)) {}

LookupService::~LookupService() {
    {
        // Set under the lock so that the change cannot fall between the worker's check of its
        // condition and its going to sleep, where the notification would be lost.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

std::optional<std::optional<std::string>> LookupService::lookup(const Request& request) {
    const auto [it, inserted] = asked_.try_emplace(request);
    // Still empty if the request is queued but its answer has not been taken, so asking again
    // neither queues it twice nor looks like a miss.
    if (!inserted) return it->second;
    // A path is its own answer: no thread needed.
    if (request.name.starts_with('/')) return it->second = std::optional<std::string>(request.name);
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(request);
    }
    wake_.notify_one();
    return std::nullopt;
}

std::vector<Answer> LookupService::take() {
    // Cleared before the answers are taken: answers that arrive meanwhile make it readable
    // again, so none waits unseen.
    std::uint64_t count = 0;
    while (::read(ready_.get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::vector<Answer> answers;
    {
        const std::lock_guard lock(mutex_);
        answers.swap(answers_);
    }
    // An answer without a file still fills the outer optional, so an icon found nowhere counts as
    // answered.
    for (const Answer& answer : answers) asked_[answer.request] = answer.file;
    return answers;
}

// The answers go in before the descriptor is signalled, so a caller woken by it finds them. One
// signal serves the whole batch.
void LookupService::deliver(std::vector<Answer> answers) {
    {
        const std::lock_guard lock(mutex_);
        for (Answer& answer : answers) answers_.push_back(std::move(answer));
    }
    const std::uint64_t one = 1;
    while (::write(ready_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void LookupService::run() {
    // The stamps come before any listing is read: a directory that changes after them makes the
    // file written at the end stale, never a stale listing fresh.
    Finder finder(options_.paths, options_.theme);
    const std::vector<DirectoryStamp> stamps = finder.stamps();
    // Begins with the present theme and stamps and no results; a stale or unreadable cache leaves
    // it so, and the file written at the end then replaces the old one.
    CacheContents known{options_.theme, stamps, {}};
    bool changed = false;
    if (options_.cache_file) {
        auto cached = read_cache(*options_.cache_file);
        if (!cached) {
            log()->debug("Rebuilding the icon cache {}: {}",
                         quorle::quoted(options_.cache_file->native()), cached.error().message());
        } else if (*cached && cache_is_fresh(**cached, options_.theme, stamps)) {
            known.results = std::move((*cached)->results);
        } else if (*cached) {
            log()->debug("Rebuilding the icon cache {}: the theme or its directories changed",
                         quorle::quoted(options_.cache_file->native()));
        }
    }

    while (true) {
        std::deque<Request> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a queue that still holds requests; break rather than return, so
            // that the cache is still written below.
            if (stopping_) break;
            // The whole queue is taken at once and the lock let go, so lookup is not held up while
            // the Finder reads directories.
            batch.swap(queue_);
        }
        std::vector<Answer> answers;
        answers.reserve(batch.size());
        for (Request& request : batch) {
            if (const auto hit = known.results.find(request); hit != known.results.end()) {
                answers.push_back({std::move(request), hit->second, true});
                continue;
            }
            auto file = finder.find(request.name, request.size, request.scale);
            // Misses are kept as well as finds. The request is copied here because it is moved
            // into the answer below.
            known.results.emplace(request, file);
            changed = true;
            answers.push_back({std::move(request), std::move(file), false});
        }
        deliver(std::move(answers));
    }

    // When the cache held everything asked for, the file is left untouched.
    if (changed && options_.cache_file) {
        if (auto written = write_cache(*options_.cache_file, known); !written) {
            const Error& error = written.error();
            log()->warn("Cannot keep the icons found for the next popup: {}{}{}", error.message(),
                        error.cause() != nullptr ? ": " : "",
                        error.cause() != nullptr ? error.cause()->message() : "");
        }
    }
}

}  // namespace quorle::icons
