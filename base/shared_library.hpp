#pragma once
// A system library opened by name on first use instead of linked: a run that never calls it
// does not load it, nor its dependencies, at start (libcurl alone brings some thirty).
#include <string>
#include <type_traits>

#include "base/result.hpp"

namespace zorvane::base {

class SharedLibrary {
 public:
  // Opens `soname` ("libcurl.so.4") with what it depends on; it stays loaded until exit.
  // The error names the library and gives the loader's reason.
  static Result<SharedLibrary, std::string> open(const std::string& soname);

  // Points `function` at the library's `name`, typed as the header declares it
  // (`decltype(&curl_easy_init)`). The error names the library and the symbol.
  template <class F>
  requires std::is_function_v<F> Result<void, std::string> bind(F*& function, const char* name)
  const {
    void* address = ZV_TRY(find(name));
    function = reinterpret_cast<F*>(address);
    return {};
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  Result<void*, std::string> find(const char* name) const;

  void* handle_;
  std::string soname_;
};

}  // namespace zorvane::base
