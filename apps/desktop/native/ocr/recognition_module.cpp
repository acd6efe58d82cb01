#include "native/ocr/recognition_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace zorvane::ocr {

namespace {

base::Result<const RecognitionModule*, std::string> load() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::err("the program's folder cannot be named: " + ec.message());
  const auto path = program.parent_path() / kRecognitionModuleFile;
  // Never closed: the process's recogniser lives until exit.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return base::err("the text recogniser cannot be loaded: " +
                     std::string(why ? why : path.string()));
  }
  using Entry = const RecognitionModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, std::string(kRecognitionModuleEntry).c_str()));
  const RecognitionModule* module = entry ? entry() : nullptr;
  if (!module || module->version != kRecognitionModuleVersion || !module->make_recognizer ||
      !module->decode_grey_image) {
    return base::err("the text recogniser at " + path.string() + " belongs to another build");
  }
  return module;
}

}  // namespace

base::Result<const RecognitionModule*, std::string> recognition_module() {
  static std::once_flag once;
  static base::Result<const RecognitionModule*, std::string> loaded =
      base::err(std::string("not loaded"));
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

base::Result<GreyImage, std::string> decode_grey_image(std::span<const std::uint8_t> bytes) {
  auto module = recognition_module();
  if (!module) return base::err(module.error());
  return (*module)->decode_grey_image(bytes);
}

}  // namespace zorvane::ocr
