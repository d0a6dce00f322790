// The order of the sources of the icon theme's name, GTK's settings file and the installed
// themes looked for when nothing names one.
#include "icons/theme_choice.hpp"

#include <cstdlib>

#include "fs.hpp"
#include "glib.hpp"
#include "icons/theme.hpp"
#include "modes/drun.hpp"

namespace quorle::icons {
namespace {

// A settings file is a few hundred bytes.
constexpr std::size_t max_settings_bytes = std::size_t{1} << 20;

// An absent name and an empty one count alike, so either sends `choose_theme` on to its next
// source.
bool usable(const std::optional<std::string>& name) {
    return name && !name->empty();
}

}  // namespace

std::optional<std::filesystem::path> gtk_settings_file() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // A relative value would resolve against the working directory, so it counts as unset; an
    // empty value fails the same test, its first character being the terminator.
    if (config_home != nullptr && config_home[0] == '/') {
        return std::filesystem::path(config_home) / "gtk-3.0/settings.ini";
    }
    const auto home = modes::home_directory();
    if (!home) return std::nullopt;
    return std::filesystem::path(*home) / ".config/gtk-3.0/settings.ini";
}

std::optional<std::string> gtk_settings_theme(const std::filesystem::path& path) {
    auto text = read_file_capped(path, max_settings_bytes, true);
    // The outer layer holds a read error, the inner one the absence of content; both mean that
    // this source names no theme.
    if (!text || !*text) return std::nullopt;
    const glib::KeyFilePtr file(g_key_file_new());
    GError* raw_error = nullptr;
    if (!g_key_file_load_from_data(file.get(), (*text)->data(), (*text)->size(), G_KEY_FILE_NONE,
                                   &raw_error)) {
        // GLib allocated the error, so it needs an owner to free it, though its message is
        // dropped.
        const glib::ErrorPtr error(raw_error);
        return std::nullopt;
    }
    // With no error pointer passed, a missing group and a missing key both come back as null. The
    // string is GLib's allocation, so it is copied out below before `value` frees it.
    const glib::Text value(
        g_key_file_get_string(file.get(), "Settings", "gtk-icon-theme-name", nullptr));
    if (!value || value.get()[0] == '\0') return std::nullopt;
    return std::string(value.get());
}

std::string_view describe(ThemeSource source) {
    switch (source) {
        case ThemeSource::Config: return "the configuration";
        case ThemeSource::Xsettings: return "the desktop's settings";
        case ThemeSource::GtkSettings: return "GTK's settings file";
        case ThemeSource::Installed: return "installed, none named";
        case ThemeSource::Default: return "none named or installed";
    }
    return "unknown";
}

ThemeChoice choose_theme(const std::optional<std::string>& configured,
                         const std::optional<std::string>& xsettings, const SearchPaths& paths) {
    // A configured name wins without a check that it is installed: "Foo" gives {"Foo", Config}
    // even when no base directory has it. The same goes for the next two sources.
    if (usable(configured)) return {*configured, ThemeSource::Config};
    if (usable(xsettings)) return {*xsettings, ThemeSource::Xsettings};
    if (const auto file = gtk_settings_file()) {
        if (auto name = gtk_settings_theme(*file))
            return {std::move(*name), ThemeSource::GtkSettings};
    }
    // If only gnome is installed, Adwaita fails the test and the result is {"gnome", Installed}.
    for (const std::string_view name : common_themes) {
        if (paths.has_theme(name)) return {std::string(name), ThemeSource::Installed};
    }
    return {std::string(fallback_theme), ThemeSource::Default};
}

}  // namespace quorle::icons
