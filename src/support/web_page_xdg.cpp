// OpenWebPage on freedesktop systems: there is no registry, so the handler of
// ".htm" comes from the shared MIME database and the user's mimeapps.list,
// both read through GIO.
#include <gio/gio.h>

#include <memory>

#include "support/extensioninfo.h"

namespace tavlora {

namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
    void operator()(GError* p) const { g_error_free(p); }
};

}  // namespace

bool OpenWebPage(const std::string& address) {
    gboolean uncertain = FALSE;
    const std::unique_ptr<gchar, GFreeDeleter> type(g_content_type_guess("page.htm", nullptr, 0, &uncertain));
    // Without a MIME database the guess is a vague "application/octet-stream",
    // whose handler is no browser.
    if (!type || uncertain) return false;

    // Only a handler that takes URIs: one that takes local files alone would
    // drop a web address and still start, reporting success.
    const std::unique_ptr<GAppInfo, GObjectDeleter> app(g_app_info_get_default_for_type(type.get(), TRUE));
    if (!app) return false;

    // GIO expands the handler's Exec field codes itself and spawns the program
    // directly, never through a shell, so the address arrives as one argument
    // whatever it holds. Without a launch context nothing watches the child:
    // GLib detaches it, and the browser outlives us without leaving a zombie.
    GList uris{const_cast<gchar*>(address.c_str()), nullptr, nullptr};
    GError* raw_error = nullptr;
    const bool started = g_app_info_launch_uris(app.get(), &uris, nullptr, &raw_error) != FALSE;
    // Callers learn only whether the browser started; there is no log to put
    // the cause into.
    const std::unique_ptr<GError, GErrorDeleter> error(raw_error);
    return started;
}

}  // namespace tavlora
