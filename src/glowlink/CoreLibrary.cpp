#include "CoreLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace glowlink {
namespace {

std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadCore), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    const std::string self = info.dli_fname;
    const auto slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string CorePath() {
    const char* named = std::getenv("GLOWLINK_CORE");
    if (named != nullptr && *named != '\0') return named;
    return OwnFolder() + "/libGlowcore.so";
}

template <class Fn>
bool Find(void* handle, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (fn == nullptr) error = std::string("no function ") + name;
    return fn != nullptr;
}

// Keyed by path: objects keep the component they were made by, so a test
// that points GLOWLINK_CORE elsewhere never mixes objects and components.
struct Cache {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<CoreLibrary>> loaded;
};

Cache& TheCache() {
    static auto* cache = new Cache;  // never destroyed, as the libraries
    return *cache;
}

}  // namespace

const CoreLibrary* LoadCore(std::string& error) {
    const std::string path = CorePath();
    auto& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    if (const auto it = cache.loaded.find(path); it != cache.loaded.end()) return it->second.get();

    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = why != nullptr ? why : path + ": cannot be loaded";
        return nullptr;
    }
    auto core = std::make_unique<CoreLibrary>();
    core->path = path;
    const bool complete = Find(handle, "GlowcoreCreate", core->create, error) &&
                          Find(handle, "GlowcoreDestroy", core->destroy, error) &&
                          Find(handle, "GlowcoreWlBlInit", core->blInit, error) &&
                          Find(handle, "GlowcoreWlBlUnInit", core->blUnInit, error) &&
                          Find(handle, "GlowcoreWlIsBlConnect", core->isBlConnect, error) &&
                          Find(handle, "GlowcoreWlLightOff", core->lightOff, error) &&
                          Find(handle, "GlowcoreWlLightOn", core->lightOn, error);
    if (!complete) {
        error = path + ": " + error;
        ::dlclose(handle);
        return nullptr;
    }
    return cache.loaded.emplace(path, std::move(core)).first->second.get();
}

}  // namespace glowlink
