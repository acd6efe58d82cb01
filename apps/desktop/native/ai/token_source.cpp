/*
 * Connects the app's account sessions to the AccessTokenSource interface. When a token is
 * rejected, it takes the account lock, asks the sessions to renew that token, and maps any account
 * error onto an AI error.
 */
#include "native/ai/token_source.hpp"

#include "native/account/sessions.hpp"
#include "native/core/state.hpp"

namespace zorvane::ai {

namespace {

class AppStateTokenSource final : public AccessTokenSource {
 public:
  explicit AppStateTokenSource(AppState& state) : state_(state) {}

  ai_core::AiResult<std::string> replace_rejected_token(std::string_view rejected) override {
    // The lambda runs at once, so slots goes out of scope before the error mapping below.
    auto fresh = [&] {
      auto slots = account::lock_account(state_);
      return account::renew_access_token(state_, *slots, rejected);
    }();
    if (fresh) return std::move(*fresh);
    const AppError& e = fresh.error();
    // Offline becomes a network error. Server keeps its code and text and gets status 401. Every
    // other variant becomes an internal error carrying the full message.
    switch (e.variant()) {
      case AppError::Variant::Offline:
        return base::err(ai_core::AiError::network(e.text()));
      case AppError::Variant::Server:
        return base::err(ai_core::AiError::server(e.code(), e.text(), 401));
      default:
        return base::err(ai_core::AiError::internal(app_error_message(e)));
    }
  }

 private:
  AppState& state_;
};

}  // namespace

std::shared_ptr<AccessTokenSource> app_token_source(AppState& state) {
  return std::make_shared<AppStateTokenSource>(state);
}

}  // namespace zorvane::ai
