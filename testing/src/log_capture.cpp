// A recording spdlog sink, behind the default logger or beside the sinks of one logger.
#include "quorle_testing/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace quorle_testing {
namespace detail {

// Keeps log messages as LogLine values so that a test can query them. LogCapture puts one
// process-wide sink behind spdlog's default logger, while LoggerCapture adds its own sink to an
// existing logger for as long as it lives. The base sink holds mutex_ while it calls sink_it_, and
// the accessors take the same mutex and return copies, so lines may be read while other threads
// log.
class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    void set_hook(std::function<void(const LogLine&)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        LogLine line{std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                     std::string(msg.payload.data(), msg.payload.size())};
        // The hook runs under the non-recursive mutex_ and before the line is stored. It must not
        // log to this sink or call lines(), clear() or set_hook(), which would deadlock.
        if (hook_) hook_(line);
        lines_.push_back(std::move(line));
    }
    void flush_() override {}

  private:
    std::vector<LogLine> lines_;
    std::function<void(const LogLine&)> hook_;
};

}  // namespace detail

namespace {

std::shared_ptr<detail::RecordingSink>& sink() {
    static auto s = std::make_shared<detail::RecordingSink>();
    return s;
}

}  // namespace

LogCapture& LogCapture::install() {
    // The static initializer runs once, so later calls return the same capture and do not replace
    // the default logger again.
    static LogCapture capture = [] {
        auto logger = std::make_shared<spdlog::logger>("", sink());
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
        return LogCapture();
    }();
    return capture;
}

std::vector<LogLine> LogCapture::lines() const {
    return sink()->lines();
}

// Target and level must match exactly, the text only as a substring; an empty text matches any
// message.
std::size_t LogCapture::count(std::string_view target, spdlog::level::level_enum level,
                              std::string_view text) const {
    std::size_t n = 0;
    for (const LogLine& line : lines()) {
        if (line.target == target && line.level == level &&
            line.message.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

void LogCapture::clear() {
    sink()->clear();
}

void LogCapture::set_hook(std::function<void(const LogLine&)> hook) {
    sink()->set_hook(std::move(hook));
}

LoggerCapture::LoggerCapture(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)),
      sink_(std::make_shared<detail::RecordingSink>()),
      old_level_(logger_->level()) {
    // spdlog does not lock a logger's sink list, so no other thread may use the logger while a
    // capture is built or destroyed.
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::trace);
}

LoggerCapture::~LoggerCapture() {
    auto& sinks = logger_->sinks();
    // Erasing by pointer identity leaves sinks that were added in the meantime in place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(old_level_);
}

std::vector<LogLine> LoggerCapture::lines() const {
    return sink_->lines();
}

// Compares the whole message, unlike LogCapture::count, which searches within it.
bool LoggerCapture::contains(spdlog::level::level_enum level, std::string_view message) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const LogLine& line) {
        return line.level == level && line.message == message;
    });
}

std::vector<std::string> LoggerCapture::starting_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const LogLine& line : lines()) {
        if (line.message.starts_with(prefix)) out.push_back(line.message);
    }
    return out;
}

}  // namespace quorle_testing
