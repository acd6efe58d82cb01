#pragma once
// The AI reading commands' work: passage translation and the assistant stream over a
// channel; word analysis and page-image translation answer one record.
#include "base/ipc.hpp"
#include "base/json_strict.hpp"
#include "native/ai/requests.hpp"
#include "native/app_base/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::ai {

inline constexpr std::string_view kLogTarget = "zorvane_lib::commands::ai";
inline constexpr std::string_view kTypeAQuestion = "Type a question first.";
inline constexpr std::string_view kImageMustBeJpegOrPng = "page image must be JPEG or PNG";

// A page image sent to the AI is a JPEG or a PNG; any other type is refused before any call.
AppResult<void> check_page_image_type(std::string_view media_type);

// Success and failure are told only by the channel's messages.
void translate_text(AppState& state, const TranslateRequest& request, base::ipc::Channel& channel);
void assist(AppState& state, const AssistRequest& request, base::ipc::Channel& channel);

// {analysis, cached, provider, model}
AppResult<base::OrderedJson> analyze_word(AppState& state, const WordRequest& request);
// {sourceLanguage, paragraphs, cached, provider, model}
AppResult<base::OrderedJson> translate_page_image(AppState& state, const PageImageRequest& request);

}  // namespace zorvane::ai
