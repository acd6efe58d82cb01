#pragma once
// The two recognition commands' work: on-device recognition of a page image, cached;
// and an AI model's reading of a page's recognised lines, laid over their boxes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/error.hpp"
#include "native/ocr/records.hpp"

namespace zorvane {
class AppHandle;
struct AppState;
}  // namespace zorvane

namespace zorvane::ocr {

inline constexpr std::string_view kCommandsLogTarget = "zorvane_lib::commands::ocr";

struct OcrRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::string image_base64;
  bool force_refresh = false;
  std::optional<std::string> source_language;
};

struct OcrReadRequest {
  std::string document_id;
  std::uint32_t page = 0;
  std::string image_base64;
  std::string media_type;
  std::optional<std::string> source_language;
  std::vector<OcrLine> lines;
};

base::Result<OcrRequest, std::string> read_ocr_request(const base::Json& value);
base::Result<OcrReadRequest, std::string> read_ocr_read_request(const base::Json& value);

AppResult<OcrResult> ocr_page(AppHandle& app, AppState& state, const OcrRequest& request);
AppResult<OcrResult> read_ocr_lines(AppState& state, const OcrReadRequest& request);

}  // namespace zorvane::ocr
