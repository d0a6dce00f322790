// The popup's icons as pixels, off the thread that answers keys: one worker thread asks the
// `LookupService` for each icon's file and decodes it (through the toolkit's `load_image`) at
// the size it is drawn, once per popup; the popup asks from its event loop, never waits, and is
// told through a descriptor when images are ready, so it draws the rows that gained one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "error.hpp"
#include "icons/lookup_service.hpp"
#include "vorntk_render/surface.hpp"

namespace quorle::icons {

/// One icon as drawn: the lookup, and the side in device pixels it is decoded at.
struct ImageRequest {
    Request lookup;
    std::uint32_t pixels = 0;

    auto operator<=>(const ImageRequest&) const = default;
};

/// What is known of one icon.
struct Image {
    enum class State {
        Pending,  ///< asked, not answered yet
        Missing,  ///< found nowhere (the caller may draw a fallback)
        Blank,    ///< found, but not a file that can be drawn (XPM, a broken file): nothing
        Ready,    ///< `surface` holds it
    };
    State state = State::Pending;
    std::shared_ptr<const vorntk_render::Surface> surface;
};

class IconImages {
  public:
    /// Starts the worker and the lookup service it asks. The only failures are the
    /// descriptors' creation.
    static Result<std::unique_ptr<IconImages>> start(ServiceOptions options);

    /// Stops the worker (what is still queued is dropped), then the lookup service (which keeps
    /// what it found for the next popup).
    ~IconImages();
    IconImages(const IconImages&) = delete;
    IconImages& operator=(const IconImages&) = delete;

    /// Readable while finished images wait for `take`.
    int ready_fd() const { return ready_.get(); }

    /// What is known of `request`; asked of the worker the first time. Never blocks.
    const Image& get(const ImageRequest& request);

    /// Takes the images the worker finished since the last call and clears `ready_fd`; true when
    /// any arrived. Never blocks.
    bool take();

  private:
    IconImages(base::Fd wake, base::Fd ready, std::unique_ptr<LookupService> service);
    void run();
    void answer(const ImageRequest& request, const std::optional<std::string>& file);

    base::Fd wake_;                           // written by the caller: requests queued, or stop
    base::Fd ready_;                          // written by the worker: images finished
    std::unique_ptr<LookupService> service_;  // asked by the worker only

    // Shared with the worker, under `mutex_`.
    std::mutex mutex_;
    std::vector<ImageRequest> queue_;
    std::vector<std::pair<ImageRequest, Image>> finished_;
    bool stopping_ = false;

    // The caller's own.
    std::map<ImageRequest, Image> known_;

    // The worker's own: images waiting for their file, and every file decoded, by size.
    std::map<Request, std::vector<ImageRequest>> awaiting_;
    std::map<std::pair<std::string, std::uint32_t>, Image> decoded_;

    std::thread worker_;
};

}  // namespace quorle::icons
