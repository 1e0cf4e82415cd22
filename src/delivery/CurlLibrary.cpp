#include "delivery/CurlLibrary.h"

#include <dlfcn.h>

namespace km7t {
namespace {

struct Loaded {
    CurlApi api{};
    bool ok = false;
    std::string error;
};

template <typename F>
bool Resolve(void* library, const char* name, F& function, std::string& error) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (function == nullptr && error.empty()) error = std::string("libcurl has no ") + name;
    return function != nullptr;
}

Loaded Load() {
    Loaded l;
    // Kept for the rest of the process: curl's global state lives in it.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        l.error = why != nullptr ? why : "libcurl.so.4 cannot be loaded";
        return l;
    }
    CURLcode (*globalInit)(long) = nullptr;
    CurlApi& a = l.api;
    bool ok = Resolve(library, "curl_global_init", globalInit, l.error);
    ok = Resolve(library, "curl_easy_init", a.easy_init, l.error) && ok;
    ok = Resolve(library, "curl_easy_setopt", a.easy_setopt, l.error) && ok;
    ok = Resolve(library, "curl_easy_perform", a.easy_perform, l.error) && ok;
    ok = Resolve(library, "curl_easy_getinfo", a.easy_getinfo, l.error) && ok;
    ok = Resolve(library, "curl_easy_cleanup", a.easy_cleanup, l.error) && ok;
    ok = Resolve(library, "curl_easy_strerror", a.easy_strerror, l.error) && ok;
    ok = Resolve(library, "curl_slist_append", a.slist_append, l.error) && ok;
    ok = Resolve(library, "curl_slist_free_all", a.slist_free_all, l.error) && ok;
    if (!ok) return l;
    // Initialises OpenSSL too (its configuration, its providers): one more
    // reason to wait for the first session.
    const CURLcode init = globalInit(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
        l.error = "curl_global_init failed (" + std::to_string(static_cast<int>(init)) + ")";
        return l;
    }
    l.ok = true;
    return l;
}

}  // namespace

const CurlApi* LoadCurl(std::string& error) {
    // curl_global_init is not thread-safe in every build; a function-local
    // static runs the load exactly once.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}

}  // namespace km7t
