// The launcher's view: lays out and draws the prompt line, the rows and the entry count into an
// off-screen image, and hands the whole image to the popup window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "modes/mode.hpp"
#include "vorntk_core/theme.hpp"
#include "vorntk_render/renderer.hpp"
#include "vorntk_x11/window.hpp"

namespace quorle::ui {

/// The prompt shown when the caller gives none.
inline constexpr std::string_view default_prompt = "Search:";

/// The popup view. Owns the window, a renderer of the window's size, the dark theme and the
/// prompt. Keeps no drawing state between frames. Move-only; releasing it destroys the window,
/// then releases the renderer.
class Popup {
  public:
    /// Takes over `window` and prepares drawing into it: a renderer of its size with the dark
    /// theme. `prompt` absent shows "Search:". Fails when the image cannot be created (the
    /// window is released).
    static Result<Popup> create(vorntk_x11::Window window, std::optional<std::string> prompt);

    /// Repaints everything and sends the image to the window. `cursor` is a byte offset into
    /// `query` (clamped to it, and moved back to the start of a character it falls inside);
    /// `rows` are the visible entries, `selected_row` the highlighted one among them, `total` the
    /// number of entries that match. The first failure is returned.
    Result<void> render(std::string_view query, std::size_t cursor,
                        std::span<const modes::Item> rows, std::size_t selected_row,
                        std::size_t total);

    /// Copies the current image into the window (vorntk_x11::Window::put_image).
    Result<void> blit_surface();

    Popup(Popup&& other) noexcept = default;
    /// Releases this popup's resources in the documented order, then takes over `other`'s.
    Popup& operator=(Popup&& other) noexcept;
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;
    ~Popup() = default;

    [[nodiscard]] const vorntk_x11::Window& window() const { return window_; }
    /// The image as last drawn.
    [[nodiscard]] const vorntk_render::Renderer& renderer() const { return renderer_; }
    [[nodiscard]] const vorntk_core::Theme& theme() const { return theme_; }
    [[nodiscard]] const std::string& prompt() const { return prompt_; }

  private:
    Popup(vorntk_render::Renderer renderer, vorntk_core::Theme theme, std::string prompt,
          vorntk_x11::Window window)
        : renderer_(std::move(renderer)),
          theme_(std::move(theme)),
          prompt_(std::move(prompt)),
          window_(std::move(window)) {}

    Result<void> draw_input(std::string_view query, std::size_t cursor);
    Result<void> draw_row(const modes::Item& item, std::int32_t top, bool selected);
    Result<void> draw_count(std::size_t shown, std::size_t total);

    // Members are destroyed bottom-up: the window first (destroyed on the server), and the
    // renderer last.
    vorntk_render::Renderer renderer_;
    vorntk_core::Theme theme_;
    std::string prompt_;
    vorntk_x11::Window window_;
};

}  // namespace quorle::ui
