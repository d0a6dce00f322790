// Decoding PNG and SVG files into surfaces of a given size.
#include "vorntk_render/image.hpp"

#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace vorntk_render {
namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

std::string glib_reason(const GError* error, std::string_view fallback) {
    return error != nullptr && error->message != nullptr ? std::string(error->message)
                                                         : std::string(fallback);
}

// Paints `source` (`width` × `height`) into `target`, centred and scaled to fit its square.
std::expected<void, RenderError> paint_fitted(Surface& target, cairo_surface_t* source, int width,
                                              int height) {
    auto context = target.context();
    if (!context) return std::unexpected(context.error());
    cairo_t* cr = context->get();
    const double side = target.width();
    const double factor = side / std::max(width, height);
    cairo_translate(cr, (side - width * factor) / 2, (side - height * factor) / 2);
    cairo_scale(cr, factor, factor);
    cairo_set_source_surface(cr, source, 0, 0);
    // A bitmap of the size asked for is copied pixel for pixel; only another size is resampled.
    cairo_pattern_set_filter(cairo_get_source(cr),
                             factor == 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    if (const auto status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(RenderError::cairo(status));
    }
    return {};
}

std::expected<Surface, RenderError> load_png(const std::string& path, std::uint32_t pixels) {
    const SurfacePtr png(cairo_image_surface_create_from_png(path.c_str()));
    if (const auto status = cairo_surface_status(png.get()); status != CAIRO_STATUS_SUCCESS) {
        return std::unexpected(RenderError::image(path + ": " + cairo_status_to_string(status)));
    }
    const int width = cairo_image_surface_get_width(png.get());
    const int height = cairo_image_surface_get_height(png.get());
    if (width <= 0 || height <= 0) return std::unexpected(RenderError::image(path + ": empty"));
    auto surface = Surface::create(pixels, pixels);
    if (!surface) return surface;
    if (auto painted = paint_fitted(*surface, png.get(), width, height); !painted) {
        return std::unexpected(painted.error());
    }
    surface->flush();
    return surface;
}

// librsvg and what it needs (an XML parser, gdk-pixbuf, ...) are a dozen libraries that a
// program linked with them maps and relocates at every start, before its first frame, whether
// or not it ever draws an SVG. So the library is opened on the first SVG, on whichever thread
// decodes it, and only the two functions used are looked up.
struct Rsvg {
    decltype(&rsvg_handle_new_from_file) new_from_file = nullptr;
    decltype(&rsvg_handle_render_document) render_document = nullptr;
    std::string failure;  ///< why the library cannot be used; empty when it can
};

const Rsvg& rsvg() {
    static Rsvg library;
    static std::once_flag opened;
    std::call_once(opened, [] {
        // Never closed: the library's types stay registered with GObject once it has run.
        void* handle = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = ::dlerror();
            library.failure = error != nullptr ? error : "librsvg-2.so.2 cannot be opened";
            return;
        }
        library.new_from_file = reinterpret_cast<decltype(library.new_from_file)>(
            ::dlsym(handle, "rsvg_handle_new_from_file"));
        library.render_document = reinterpret_cast<decltype(library.render_document)>(
            ::dlsym(handle, "rsvg_handle_render_document"));
        if (library.new_from_file == nullptr || library.render_document == nullptr) {
            library.failure = "librsvg-2.so.2 lacks rsvg_handle_render_document";
        }
    });
    return library;
}

std::expected<Surface, RenderError> load_svg(const std::string& path, std::uint32_t pixels) {
    const Rsvg& library = rsvg();
    if (!library.failure.empty()) {
        return std::unexpected(RenderError::image(path + ": " + library.failure));
    }
    GError* raw_error = nullptr;
    const std::unique_ptr<RsvgHandle, GObjectDeleter> handle(
        library.new_from_file(path.c_str(), &raw_error));
    GErrorPtr error(raw_error);
    if (!handle) {
        return std::unexpected(
            RenderError::image(path + ": " + glib_reason(error.get(), "unreadable")));
    }
    auto surface = Surface::create(pixels, pixels);
    if (!surface) return surface;
    {
        auto context = surface->context();
        if (!context) return std::unexpected(context.error());
        // The document is laid out in the square as its viewBox and aspect ratio say: drawn at
        // this size, not scaled from a bitmap.
        const RsvgRectangle viewport{0, 0, static_cast<double>(pixels),
                                     static_cast<double>(pixels)};
        if (!library.render_document(handle.get(), context->get(), &viewport, &raw_error)) {
            error.reset(raw_error);
            return std::unexpected(
                RenderError::image(path + ": " + glib_reason(error.get(), "cannot be rendered")));
        }
    }
    surface->flush();
    return surface;
}

}  // namespace

ImageFormat image_format(std::string_view path) {
    if (ends_with_nocase(path, ".png")) return ImageFormat::Png;
    if (ends_with_nocase(path, ".svg") || ends_with_nocase(path, ".svgz")) return ImageFormat::Svg;
    return ImageFormat::Unsupported;
}

void prepare_svg() {
    (void)rsvg();
}

std::expected<Surface, RenderError> load_image(const std::string& path, std::uint32_t pixels) {
    if (pixels == 0) return std::unexpected(RenderError::image(path + ": no room to draw it"));
    switch (image_format(path)) {
        case ImageFormat::Png:
            return load_png(path, pixels);
        case ImageFormat::Svg:
            return load_svg(path, pixels);
        case ImageFormat::Unsupported:
            break;
    }
    return std::unexpected(RenderError::image(path + ": not a PNG or SVG file"));
}

}  // namespace vorntk_render
