// OpenWebPage on freedesktop systems: there is no registry, so the browser is
// the desktop's handler of web addresses as the shared MIME database and the
// user's mimeapps.list define it, both read through GIO.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "support/extensioninfo.h"

namespace tavlora {

namespace {

struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
    void operator()(GError* p) const { g_error_free(p); }
};
struct GAppInfoListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using AppInfo = std::unique_ptr<GAppInfo, GObjectDeleter>;

// Only a handler that takes URIs will do (GIO's lookups are asked for those
// alone): one that takes local files alone would drop a web address and
// still start, reporting success.
bool TakesAddresses(GAppInfo* app) { return g_app_info_supports_uris(app) != FALSE; }

// The handler of web pages, taken by text/html alone. GIO's default for a
// type falls back to the defaults of the types it derives from, and
// text/html derives from text/plain: a user who chose a text editor for
// text/plain would have web pages opened in it. So a default that is not
// registered for text/html itself (by its own MimeType list or an
// association in mimeapps.list) gives way to the first handler that is.
AppInfo WebPageHandler() {
    const char* const type = "text/html";
    AppInfo chosen(g_app_info_get_default_for_type(type, TRUE));
    const std::unique_ptr<GList, GAppInfoListDeleter> direct(g_app_info_get_recommended_for_type(type));
    GAppInfo* first = nullptr;
    for (GList* item = direct.get(); item != nullptr; item = item->next) {
        auto* app = static_cast<GAppInfo*>(item->data);
        if (chosen && g_app_info_equal(chosen.get(), app)) return chosen;
        if (first == nullptr && TakesAddresses(app)) first = app;
    }
    return first != nullptr ? AppInfo(G_APP_INFO(g_object_ref(first))) : nullptr;
}

// "http" for an http address, else "https": the browser is registered for
// both, and every address the program opens is one of the two.
const char* SchemeHandlerType(const std::string& address) {
    return g_ascii_strncasecmp(address.c_str(), "http:", 5) == 0 ? "x-scheme-handler/http"
                                                                  : "x-scheme-handler/https";
}

}  // namespace

bool OpenWebPage(const std::string& address) {
    // The freedesktop way to find the browser: the handler of the address's
    // scheme (a type without parents), then the handler of web pages.
    AppInfo app(g_app_info_get_default_for_type(SchemeHandlerType(address), TRUE));
    if (!app) app = WebPageHandler();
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
