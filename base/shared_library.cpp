#include "base/shared_library.hpp"

#include <dlfcn.h>

namespace zorvane::base {

Result<SharedLibrary, std::string> SharedLibrary::open(const std::string& soname) {
  // Never closed: the functions taken from it are kept for the rest of the run.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return err(soname + " cannot be loaded: " + (why ? why : "unknown reason"));
  }
  return SharedLibrary(handle, soname);
}

Result<void*, std::string> SharedLibrary::find(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (!address || ::dlerror()) return err(soname_ + " has no symbol " + name);
  return address;
}

}  // namespace zorvane::base
