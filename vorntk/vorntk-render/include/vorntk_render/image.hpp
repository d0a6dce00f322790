// Image files turned into surfaces of the size they are drawn at: PNG through cairo, SVG
// through librsvg. Which file to load, and when, is the caller's decision; a decode may take
// milliseconds, so callers that answer keys run it on a thread of their own (the surface it
// gives is then handed over whole).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vorntk_render/error.hpp"
#include "vorntk_render/surface.hpp"

namespace vorntk_render {

/// How a file is decoded, told by its extension (case-insensitive): ".png", ".svg" or
/// ".svgz"; anything else is not decoded.
enum class ImageFormat { Png, Svg, Unsupported };

ImageFormat image_format(std::string_view path);

/// The image at `path` drawn into a new transparent `pixels` × `pixels` surface, centred and
/// scaled to fit it whole with its aspect kept: an SVG is rendered at that size (sharp at any
/// size), a PNG of another size is resampled. Fails with RenderError::Image (saying why) for an
/// unsupported format, a file that cannot be read or decoded, or an SVG when librsvg cannot be
/// opened (it is loaded with the first SVG, not at the program's start), and with
/// RenderError::Cairo when the surface cannot be made.
std::expected<Surface, RenderError> load_image(const std::string& path, std::uint32_t pixels);

/// Opens librsvg now, if it is not open yet, so that the first SVG does not wait for it: for a
/// thread that will decode images and has time before its first one. Thread-safe.
void prepare_svg();

}  // namespace vorntk_render
