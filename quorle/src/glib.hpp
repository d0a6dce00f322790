// Owners for the GLib objects the launcher uses (key files, errors, strings), so each is
// released on every path.
#pragma once

#include <glib.h>

#include <memory>

namespace quorle::glib {

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct Free {
    void operator()(gchar* text) const { g_free(text); }
};
struct StrvFree {
    void operator()(gchar** texts) const { g_strfreev(texts); }
};

/// A key file from g_key_file_new.
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;
/// An error a GLib call reported.
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
/// A string GLib allocated.
using Text = std::unique_ptr<gchar, Free>;
/// A null-terminated array of GLib strings.
using Strv = std::unique_ptr<gchar*, StrvFree>;

}  // namespace quorle::glib
