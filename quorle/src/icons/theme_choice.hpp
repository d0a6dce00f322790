// Which icon theme the launcher uses: the one the configuration names, else the one the desktop
// announces (the XSETTINGS value Net/IconThemeName, read by whoever has the X connection), else
// the one GTK's settings file names, else the first installed of the themes most systems have
// (a bare window manager session names none, and hicolor alone has few applications' icons),
// else hicolor. Each source that gives an empty name is passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "icons/theme.hpp"

namespace quorle::icons {

/// Where the chosen theme's name came from.
enum class ThemeSource { Config, Xsettings, GtkSettings, Installed, Default };

/// The themes looked for when nothing names one, in order.
inline constexpr std::string_view common_themes[] = {"Adwaita", "gnome"};

/// How a log line names `source`.
std::string_view describe(ThemeSource source);

struct ThemeChoice {
    std::string name;
    ThemeSource source = ThemeSource::Default;

    bool operator==(const ThemeChoice&) const = default;
};

/// $XDG_CONFIG_HOME/gtk-3.0/settings.ini when that variable holds an absolute path, else
/// HOME/.config/gtk-3.0/settings.ini; nothing without a home.
std::optional<std::filesystem::path> gtk_settings_file();

/// The value of gtk-icon-theme-name in the [Settings] group of the file at `path`; nothing when
/// the file, the group or the key is missing, the value is empty, or the file is not a key file.
std::optional<std::string> gtk_settings_theme(const std::filesystem::path& path);

/// `configured`, else `xsettings`, else the theme of `gtk_settings_file()`, else the first of
/// `common_themes` installed in `paths`, else hicolor.
ThemeChoice choose_theme(const std::optional<std::string>& configured,
                         const std::optional<std::string>& xsettings, const SearchPaths& paths);

}  // namespace quorle::icons
