#pragma once
// A recogniser for exact tests: answers a scripted list of observations (or failure) and
// records what it was asked. Installed for the test's lifetime.
#include <memory>
#include <mutex>

#include "native/ocr/recognizer.hpp"

namespace zorvane::ocr {

class ScriptedRecognizer final : public TextRecognizer {
 public:
  std::vector<std::string> supported = {"en-US", "de-DE", "zh-Hans", "zh-Hant", "ar-SA"};
  std::optional<std::string> failure;  // set: recognition fails with this text
  std::vector<Observation> observations;
  std::vector<std::optional<std::vector<std::string>>> calls;

  std::vector<std::string> supported_languages() override { return supported; }
  base::Result<std::vector<Observation>, std::string> recognize(
      std::span<const std::uint8_t>,
      const std::optional<std::vector<std::string>>& languages) override {
    std::lock_guard lock(mutex_);
    calls.push_back(languages);
    if (failure) return base::err(*failure);
    return observations;
  }

 private:
  std::mutex mutex_;
};

// Installs a scripted recogniser for one scope, then goes back to the default.
class ScopedRecognizer {
 public:
  ScopedRecognizer() : recognizer(std::make_shared<ScriptedRecognizer>()) {
    install_text_recognizer(recognizer);
  }
  ~ScopedRecognizer() { install_text_recognizer(nullptr); }
  ScopedRecognizer(const ScopedRecognizer&) = delete;
  ScopedRecognizer& operator=(const ScopedRecognizer&) = delete;

  std::shared_ptr<ScriptedRecognizer> recognizer;
};

}  // namespace zorvane::ocr
