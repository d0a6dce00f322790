// The icon worker: its queue, its two descriptors, the lookups it asks and the decoding.
#include "icons/images.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "logging.hpp"
#include "text.hpp"
#include "vorntk_render/image.hpp"

namespace quorle::icons {
namespace {

// Gives the popup its icons as decoded surfaces while the file lookups and the decoding run on a
// worker thread. The first get for a request puts it in queue_; run passes it to the
// LookupService, answer decodes the file and puts the result in finished_, and take moves that
// into known_, where the next get sees it. mutex_ guards queue_, finished_ and stopping_. known_
// has no lock, so get and take must be called from one thread.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = logging::logger("quorle::icons");
    return logger;
}

// Non-blocking because drain may be called with nothing signalled; a blocking read would then hang
// the caller.
Result<base::Fd> event_descriptor() {
    base::Fd fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(Error::os(errno).context("Cannot create the icons' descriptor"));
    }
    return fd;
}

// Adds one to the descriptor's counter, which makes it readable; signals not yet drained add up.
void signal(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read takes the whole count back to zero, so three signals need one drain. On a zero count
// the read fails at once and the loop ends.
void drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

Result<std::unique_ptr<IconImages>> IconImages::start(ServiceOptions options) {
    auto wake = event_descriptor();
    if (!wake) return std::unexpected(wake.error());
    auto ready = event_descriptor();
    if (!ready) return std::unexpected(ready.error());
    auto service = LookupService::start(std::move(options));
    if (!service) return std::unexpected(service.error());
    // Plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<IconImages> images(
        new IconImages(std::move(*wake), std::move(*ready), std::move(*service)));
    // The thread comes last: run uses both descriptors and the service from its start. The raw
    // pointer stays good when the unique_ptr is handed on, since the object itself does not move.
    images->worker_ = std::thread([raw = images.get()] { raw->run(); });
    return images;
}

IconImages::IconImages(base::Fd wake, base::Fd ready, std::unique_ptr<LookupService> service)
    : wake_(std::move(wake)), ready_(std::move(ready)), service_(std::move(service)) {}

// run looks at stopping_ once a pass, so a batch already taken is decoded to its end before the
// join returns.
IconImages::~IconImages() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    signal(wake_.get());
    if (worker_.joinable()) worker_.join();
    // Only after the join, because run calls the service without a lock.
    service_.reset();
}

// A new request gets a default Image, which is Pending, and later calls find it and queue nothing.
// The reference stays valid as known_ grows, since map nodes do not move; take changes the value
// behind it.
const Image& IconImages::get(const ImageRequest& request) {
    const auto [it, inserted] = known_.try_emplace(request);
    if (inserted) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(request);
        }
        signal(wake_.get());
    }
    return it->second;
}

bool IconImages::take() {
    // Cleared first: images finished meanwhile make it readable again.
    drain(ready_.get());
    std::vector<std::pair<ImageRequest, Image>> finished;
    {
        const std::lock_guard lock(mutex_);
        finished.swap(finished_);
    }
    for (auto& [request, image] : finished) known_[request] = std::move(image);
    return !finished.empty();
}

void IconImages::run() {
    // While the lookup service reads the theme's indexes for the first answers.
    vorntk_render::prepare_svg();
    while (true) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {service_->ready_fd(), POLLIN, 0}};
        // An interrupted wait goes on into the pass like any other. After any other error the
        // worker ends, and images not yet answered stay Pending.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            log()->warn("Icons are not drawn: waiting for lookups failed: {}",
                        Error::os(errno).message());
            return;
        }
        std::vector<ImageRequest> batch;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            batch.swap(queue_);
        }
        drain(wake_.get());
        for (const ImageRequest& request : batch) {
            // Already known when the name is a path or when an earlier image had the same lookup
            // at another pixel size.
            if (const auto known = service_->lookup(request.lookup)) {
                answer(request, *known);
            } else {
                // Images that differ only in pixels share one entry and are answered together from
                // a single lookup.
                awaiting_[request.lookup].push_back(request);
            }
        }
        for (const Answer& found : service_->take()) {
            const auto waiting = awaiting_.find(found.request);
            if (waiting == awaiting_.end()) continue;
            for (const ImageRequest& request : waiting->second) answer(request, found.file);
            awaiting_.erase(waiting);
        }
    }
}

void IconImages::answer(const ImageRequest& request, const std::optional<std::string>& file) {
    Image image{Image::State::Missing, nullptr};
    if (!file) {
        log()->debug("No icon named {} at {} pixels", quorle::quoted(request.lookup.name),
                     request.pixels);
    } else {
        log()->trace("Icon {} at {} pixels: {}", quorle::quoted(request.lookup.name),
                     request.pixels, quorle::quoted(*file));
        // Keyed by file and size, not by name, so two names that lead to one file share its
        // surface. A failed decode is stored as Blank and not tried again.
        const auto [it, inserted] = decoded_.try_emplace({*file, request.pixels});
        if (inserted) {
            auto surface = vorntk_render::load_image(*file, request.pixels);
            if (surface) {
                it->second = {Image::State::Ready,
                              std::make_shared<const vorntk_render::Surface>(std::move(*surface))};
            } else {
                log()->debug("Icon {} is drawn as nothing: {}", quorle::quoted(request.lookup.name),
                             surface.error().message());
                it->second = {Image::State::Blank, nullptr};
            }
        }
        image = it->second;
    }
    {
        // The lock covers just the hand-over; decoding is done by now, so get and take do not wait
        // for it.
        const std::lock_guard lock(mutex_);
        finished_.emplace_back(request, std::move(image));
    }
    signal(ready_.get());
}

}  // namespace quorle::icons
