/*
 * Loads the recognition module once per process from the running program's folder and hands out
 * its table, and decode_grey_image goes through that table. recognition_module keeps load's result
 * behind a once flag, error included. So a missing or foreign module is reported the same way on
 * every later call, and loading is never tried again.
 */
#include "native/ocr/recognition_module.hpp"

#include <filesystem>
#include <mutex>

#include "base/shared_library.hpp"

namespace zorvane::ocr {

namespace {

base::Result<const RecognitionModule*, std::string> load() {
  std::error_code ec;
  // /proc/self/exe names the running binary; the module must sit in that binary's folder.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::err("the program's folder cannot be named: " + ec.message());
  const auto path = program.parent_path() / kRecognitionModuleFile;
  auto library = ZV_TRY(base::SharedLibrary::open(path.string()));
  decltype(&zorvane_recognition_module) entry = nullptr;
  // A missing entry symbol leaves module null, so it falls into the same refusal as a wrong
  // version or an empty function slot.
  const bool bound = library.bind(entry, std::string(kRecognitionModuleEntry).c_str()).ok();
  const RecognitionModule* module = bound ? entry() : nullptr;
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
