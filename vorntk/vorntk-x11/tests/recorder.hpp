// An event handler for the event-loop tests: keeps what the loop delivers, in order, and whether
// a render followed each event, as the launcher's own handler would see them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "vorntk_x11/event_loop.hpp"

namespace vorntk_x11 {

/// Records what the loop delivers and whether a render followed each event. Asks for a redraw
/// after key presses, like the launcher, and quits on CloseRequested or Escape.
class Recorder : public EventHandler {
  public:
    struct Entry {
        Event event;
        bool rendered = false;
    };

    bool on_event(const Event& event) override {
        entries.push_back({event, false});
        if (event.kind == EventKind::CloseRequested) quit = true;
        if (event.kind == EventKind::Key && event.key.pressed) {
            if (event.key.key == Key::named(KeyKind::Escape)) {
                quit = true;
            } else if (after_first_key && event.key.key.kind != KeyKind::Unknown) {
                std::exchange(after_first_key, {})();
            }
            return true;
        }
        return false;
    }
    bool on_render() override {
        ++renders;
        if (!entries.empty()) entries.back().rendered = true;
        return render_succeeds;
    }
    bool quit_requested() const override { return quit; }

    std::vector<KeyEvent> key_events() const {
        std::vector<KeyEvent> out;
        for (const Entry& e : entries) {
            if (e.event.kind == EventKind::Key) out.push_back(e.event.key);
        }
        return out;
    }
    /// The keys pressed before Escape, those the keyboard map knows.
    std::vector<Key> typed() const {
        std::vector<Key> out;
        for (const KeyEvent& key : key_events()) {
            if (key.pressed && key.key.kind != KeyKind::Unknown &&
                key.key != Key::named(KeyKind::Escape)) {
                out.push_back(key.key);
            }
        }
        return out;
    }
    std::vector<Entry> of_kind(EventKind kind) const {
        std::vector<Entry> out;
        for (const Entry& e : entries) {
            if (e.event.kind == kind) out.push_back(e);
        }
        return out;
    }

    std::vector<Entry> entries;
    int renders = 0;
    bool quit = false;
    bool render_succeeds = true;
    /// Runs inside the loop once the first known key has been delivered.
    std::function<void()> after_first_key;
};

}  // namespace vorntk_x11
