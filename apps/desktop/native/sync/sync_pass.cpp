#include "native/sync/sync_pass.hpp"

#include <mutex>

#include "native/state.hpp"

namespace zorvane::sync {

base::OrderedJson sync_report_to_json(const SyncReport& report) {
  base::OrderedJson positions = base::OrderedJson::array();
  for (const auto& p : report.positions) {
    base::OrderedJson position = base::OrderedJson::object();
    position["documentId"] = p.documentId;
    position["page"] = p.page;
    positions.push_back(std::move(position));
  }
  base::OrderedJson json = base::OrderedJson::object();
  json["sent"] = report.sent;
  json["received"] = report.received;
  json["books"] = report.books;
  json["positions"] = std::move(positions);
  return json;
}

AppResult<SyncReport> run_sync_pass(AppState& state) {
  std::lock_guard pass(state.sync_lock);
  return SyncReport{};
}

void emit_sync_applied(AppHandle& app, const SyncReport& report) {
  if (report.received == 0 && report.books.empty() && report.positions.empty()) return;
  app.emit("sync-applied", sync_report_to_json(report));
}

}  // namespace zorvane::sync
