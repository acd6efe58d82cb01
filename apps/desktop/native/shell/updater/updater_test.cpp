/*
 * Exercises Updater end to end against a real tarball install on disk. The SelfUpdate fixture
 * makes a signing key, packs the running version, unpacks it into opt and snapshots every file
 * there. It serves a feed and a chunked archive from a fake HTTP server, and builds Updaters whose
 * restart hook records the new program's output instead of replacing the process. Failure tests
 * compare opt with the snapshot to show that nothing was changed. The success test checks the
 * offer, the progress events, the replaced program and the restart.
 */
#include "native/shell/updater/updater.hpp"

#include <gtest/gtest.h>

#include "base/version.hpp"
#include "native/shell/updater/minisign.hpp"
#include "native/shell/updater/test_release.hpp"
#include "native/shell/updater/unpack.hpp"
#include "tests/support/fake_http_server.hpp"

namespace zorvane::shell::updater {
namespace {

using namespace zorvane::test_support;
using base::OrderedJson;

// The packed program prints its version followed by a newline, and this returns that output.
std::string program_output(const fs::path& program) {
  return test_support::run_process({program.string()}).out;
}

// An install of the running version made from the release tarball, a feed on loopback and a
// key that signs its updates.
class SelfUpdate : public ::testing::Test {
 protected:
  // The order matters: the key first, then the packed current release, then unpacking, a check
  // that it runs, and the snapshot that later comparisons rely on.
  void SetUp() override {
    key_ = make_signing_key(dir_.path() / "keys", "release");
    const fs::path current = pack_release(dir_.path() / "current", std::string(kRunningVersion));
    fs::create_directories(opt_);
    ASSERT_TRUE(unpack_tar_gz(read_file(current), opt_));
    installation_.folder = opt_ / ("zorvane-" + std::string(kRunningVersion) + "-x86_64");
    // This confirms the starting install really is the running version before any update is tried.
    ASSERT_EQ(program_output(installation_.program_path()), std::string(kRunningVersion) + "\n");
    snapshot_ = listing();
  }

  // The release 0.9.10 as the packaging script makes it, signed for its version.
  struct Offer {
    std::string archive;
    std::string signature;
  };
  // The signature's comment names the tarball and its version, which the updater matches against
  // the version the feed announces.
  Offer release(const std::string& version = "0.9.10") {
    const fs::path tarball = pack_release(dir_.path() / ("v" + version), version);
    return {read_file(tarball),
            sign_file(key_, tarball, release_comment(tarball.filename().string(), version))};
  }
  // Signs any bytes with an optional comment, using the fixture key unless another is given. A
  // nullopt comment gives a signature that names no version.
  Offer signed_archive(const std::string& archive, const std::optional<std::string>& comment,
                       const SigningKey* key = nullptr) {
    // Every call writes to the same file; only the returned bytes and signature are kept.
    const fs::path file = dir_.path() / "signed" / "archive.tar.gz";
    write_file(file, archive);
    return {archive, sign_file(key ? *key : key_, file, comment)};
  }

  // The feed uses the per-platform form keyed "linux-x86_64-tarball". The plugin tests serve flat
  // url and signature fields instead, and check accepts both.
  void serve(const Offer& offer, const std::string& version = "0.9.10") {
    OrderedJson feed = {{"version", version},
                        {"notes", "Faster page turns"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms",
                         {{"linux-x86_64-tarball",
                           {{"url", server_.url() + "/download/archive.tar.gz"},
                            {"signature", offer.signature}}}}}};
    server_.on("GET", "/updates/latest.json", ScriptedResponse::json(200, feed.dump()));
    ScriptedResponse archive;
    archive.status = 200;
    archive.header("Content-Type", "application/gzip");
    // Several writes, so progress comes in more than one piece.
    for (std::size_t at = 0; at < offer.archive.size(); at += 4096) {
      archive.chunk(offer.archive.substr(at, 4096));
    }
    server_.on("GET", "/download/archive.tar.gz", archive);
  }

  std::unique_ptr<Updater> updater(std::shared_ptr<Mover> mover = nullptr,
                                   std::vector<std::string> endpoints = {}) {
    // An empty endpoint list falls back to the fixture's feed. Passing one explicitly is how the
    // endpoint-order test supplies broken ones.
    if (endpoints.empty()) endpoints = {server_.url() + "/updates/latest.json"};
    UpdaterParts parts;
    parts.target.current_version = kRunningVersion;
    parts.installation = installation_;
    parts.http = http_;
    parts.mover = std::move(mover);
    // The hook records what the given program prints, so a restart can be checked without ending
    // the test process.
    parts.restart = [this](const fs::path& program) {
      restarted_.push_back(program_output(program));
    };
    return std::make_unique<Updater>(UpdaterConfig{std::move(endpoints), key_.config_text},
                                     std::move(parts));
  }

  // Every path under the folder the install lives in, with its bytes.
  std::map<std::string, std::string> listing() {
    std::map<std::string, std::string> out;
    // Keys are paths relative to opt. Folders map to "<folder>", so an added empty folder also
    // changes the listing.
    for (const auto& e : fs::recursive_directory_iterator(opt_)) {
      out[e.path().lexically_relative(opt_).string()] =
          e.is_regular_file() ? read_file(e.path()) : std::string("<folder>");
    }
    return out;
  }

  std::uint64_t offered_rid(Updater& u) {
    auto offered = u.check();
    EXPECT_TRUE(offered) << offered.error();
    EXPECT_TRUE(offered->is_object()) << offered->dump();
    // When nothing is offered, this returns 0 after recording the failure, so the caller still
    // runs and fails on that id.
    return offered->is_object() ? (*offered)["rid"].get<std::uint64_t>() : 0;
  }

  TempDir dir_;
  fs::path opt_ = dir_.path() / "opt";
  SigningKey key_;
  Installation installation_;
  FakeHttpServer server_;
  // One client is shared by every updater the fixture builds within a test.
  base::http::ClientHandle http_ =
      std::make_shared<base::http::Client>(std::string(base::kUserAgent));
  std::map<std::string, std::string> snapshot_;
  std::vector<std::string> restarted_;
};

TEST_F(SelfUpdate, ANewerReleaseInstallsAndTheProgramRestartsAsIt) {
  const Offer offer = release();
  serve(offer);
  auto u = updater();
  auto offered = u->check();
  ASSERT_TRUE(offered) << offered.error();
  const auto& o = *offered;
  EXPECT_EQ(o["currentVersion"], kRunningVersion);
  EXPECT_EQ(o["version"], "0.9.10");
  EXPECT_EQ(o["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(o["body"], "Faster page turns");
  EXPECT_EQ(o["rawJson"]["platforms"]["linux-x86_64-tarball"]["signature"], offer.signature);
  // The first request the server saw is the feed fetch, and it asks for JSON.
  EXPECT_EQ(server_.requests().at(0).header("accept"), "application/json");

  std::vector<OrderedJson> events;
  auto done = u->download_and_install(o["rid"].get<std::uint64_t>(),
                                      [&](const OrderedJson& e) { events.push_back(e); });
  ASSERT_TRUE(done) << done.error();

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (OrderedJson{{"event", "Started"},
                                         {"data", {{"contentLength", offer.archive.size()}}}}));
  EXPECT_EQ(events.back(), (OrderedJson{{"event", "Finished"}}));
  std::size_t received = 0;
  // Every event between the first and the last must be Progress, and their chunk lengths must add
  // up to the archive's size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, offer.archive.size());

  EXPECT_EQ(program_output(installation_.program_path()), "0.9.10\n");
  EXPECT_TRUE(fs::exists(installation_.folder / "install.sh"));
  EXPECT_TRUE(fs::exists(installation_.folder / kBundleMarker));
  // Nothing is left beside the install: no staging folder, no old copy.
  std::vector<std::string> beside;
  // Only the install folder may remain in opt, which shows that staging and backup copies were
  // cleaned up.
  for (const auto& e : fs::directory_iterator(opt_)) beside.push_back(e.path().filename());
  EXPECT_EQ(beside,
            std::vector<std::string>{"zorvane-" + std::string(kRunningVersion) + "-x86_64"});

  u->restart();
  EXPECT_EQ(restarted_, std::vector<std::string>{"0.9.10\n"});
}

// Equal and older versions are not offered. 1.0.0-beta.1 is offered because its major version is
// higher. A pre-release of the running version sorts before it, so it is not offered.
TEST_F(SelfUpdate, OffersOnlyANewerVersion) {
  struct Case {
    std::string version;
    bool offered;
  };
  const std::string current(kRunningVersion);
  for (const Case& c : {Case{current, false}, Case{"0.9.8", false}, Case{"0.9.10", true},
                        Case{"1.0.0-beta.1", true}, Case{current + "-rc.1", false}}) {
    // The archive is empty because only check runs here.
    serve(Offer{"", "sig"}, c.version);
    auto offered = updater()->check();
    ASSERT_TRUE(offered) << c.version << ": " << offered.error();
    EXPECT_EQ(offered->is_object(), c.offered) << c.version;
  }
  // A 204 from the feed is not an error. It yields a null offer, meaning there is no update.
  server_.on("GET", "/updates/latest.json", ScriptedResponse::text(204, ""));
  auto none = updater()->check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());
}

// A failing endpoint falls through to the next one, and all failing gives kNoValidRelease. A 200
// with unparsable JSON instead stops the search with its own error, even though a good feed
// follows it.
TEST_F(SelfUpdate, EndpointsAreTriedInOrderAndFailuresHaveTheirTexts) {
  serve(release());
  server_.on("GET", "/broken.json", ScriptedResponse::text(500, "down"));
  server_.on("GET", "/garbled.json", ScriptedResponse::json(200, "{\"version\":"));
  const std::string feed = server_.url() + "/updates/latest.json";
  const std::string broken = server_.url() + "/broken.json";

  auto second = updater(nullptr, {broken, feed})->check();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["version"], "0.9.10");

  // Both endpoints fail, one with a 500 and one unreachable, so only the generic text is reported.
  auto all_fail = updater(nullptr, {broken, "http://127.0.0.1:1/updates/latest.json"})->check();
  ASSERT_FALSE(all_fail);
  EXPECT_EQ(all_fail.error(), kNoValidRelease);

  auto garbled = updater(nullptr, {server_.url() + "/garbled.json", feed})->check();
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().starts_with("failed to deserialize update response: "))
      << garbled.error();

  UpdaterParts parts;
  parts.http = http_;
  // With no endpoints at all, check fails before any request is made.
  auto none = Updater(UpdaterConfig{{}, key_.config_text}, parts).check();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoEndpoints);
}

// Every bad update fails with its exact text, leaves opt as it was, writes nothing outside it and
// never restarts.
TEST_F(SelfUpdate, BadUpdatesAreRefusedAndTheInstallIsLeftAsItWas) {
  const SigningKey other = make_signing_key(dir_.path() / "keys", "other");
  const Offer good = release();
  const std::string escaping =
      tar_gz({{"zorvane-0.9.10-x86_64/zorvane", TarEntry::Kind::File, "#!/bin/sh\necho 0.9.10\n"},
              {"zorvane-0.9.10-x86_64/../../escaped", TarEntry::Kind::File, "x"}});
  // The program entry is a symlink to an absolute path outside the update's folder.
  const std::string linking =
      tar_gz({{"zorvane-0.9.10-x86_64/zorvane", TarEntry::Kind::Symlink, "/bin/sh"}});
  const std::string no_program =
      tar_gz({{"zorvane-0.9.10-x86_64/readme", TarEntry::Kind::File, "x"}});
  // The comment names the archive and 0.9.10, matching the version serve announces by default, so
  // only the fault under test differs.
  const std::string comment = release_comment("archive.tar.gz", "0.9.10");

  struct Case {
    const char* what;
    Offer offer;
    std::string error;
  };
  const Case cases[] = {
      {"signed with another key", signed_archive(good.archive, comment, &other),
       "The signature was created with a different key than the one provided"},
      {"signed for another version",
       signed_archive(good.archive, release_comment("archive.tar.gz", "0.9.11")),
       "The update was signed for version 0.9.11 but the update endpoint announced version "
       "0.9.10. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"a signature naming no version", signed_archive(good.archive, std::nullopt),
       "the signature does not name the version of this update"},
      {"a signature that is not base64", Offer{good.archive, "not*base64"},
       std::string(kSignatureNotBase64)},
      {"a changed archive", Offer{good.archive + "x", good.signature},
       "The signature verification failed"},
      {"an archive leaving its folder", signed_archive(escaping, comment),
       "failed to install the update: the archive entry zorvane-0.9.10-x86_64/../../escaped "
       "leaves the update's folder"},
      {"an archive linking outside", signed_archive(linking, comment),
       "failed to install the update: the archive entry zorvane-0.9.10-x86_64/zorvane links "
       "outside the update's folder"},
      {"an archive without the program", signed_archive(no_program, comment),
       "failed to install the update: the archive does not hold one folder with the program "
       "zorvane"},
  };
  for (const auto& c : cases) {
    serve(c.offer);
    auto u = updater();
    auto done = u->download_and_install(offered_rid(*u), [](const OrderedJson&) {});
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
    EXPECT_EQ(listing(), snapshot_) << c.what;
    EXPECT_FALSE(fs::exists(dir_.path() / "escaped")) << c.what;
  }
  EXPECT_TRUE(restarted_.empty());
}

TEST_F(SelfUpdate, AFailedMoveLeavesTheOldInstallInPlace) {
  serve(release());
  // The exchange is made to fail with a cross-device error and a move to run out of space, so the
  // install runs into that failed move and must report it and leave the old folder in place.
  auto mover = std::make_shared<FakeMover>();
  mover->exchange_fails = std::errc::cross_device_link;
  mover->move_fails = {{2, std::errc::no_space_on_device}};
  auto u = updater(mover);
  auto done = u->download_and_install(offered_rid(*u), [](const OrderedJson&) {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "failed to move the new app into place: No space left on device");
  EXPECT_EQ(listing(), snapshot_);
  EXPECT_EQ(program_output(installation_.program_path()), std::string(kRunningVersion) + "\n");
}

TEST_F(SelfUpdate, RefusesToReplaceAFolderThatIsNotAnInstall) {
  serve(release());
  fs::remove(installation_.folder / kBundleMarker);
  // The snapshot is retaken because removing the marker itself changed the listing.
  snapshot_ = listing();
  auto u = updater();
  auto done = u->download_and_install(offered_rid(*u), [](const OrderedJson&) {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "failed to install the update: " + installation_.folder.string() +
                              " is not an installed bundle of the program");
  EXPECT_EQ(listing(), snapshot_);
}

TEST_F(SelfUpdate, DownloadFailuresAndUnknownIds) {
  serve(release());
  auto u = updater();
  const auto rid = offered_rid(*u);
  // The archive route is replaced after check, so the offer exists but its download gets a 404.
  server_.on("GET", "/download/archive.tar.gz", ScriptedResponse::text(404, "gone"));
  auto missing = u->download_and_install(rid, [](const OrderedJson&) {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Download request failed with status: 404");
  // An id that was never offered is named in the error text, and nothing is downloaded for it.
  auto unknown = u->download_and_install(rid + 100, [](const OrderedJson&) {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "no offered update has the id " + std::to_string(rid + 100));
  EXPECT_EQ(listing(), snapshot_);
}

}  // namespace
}  // namespace zorvane::shell::updater
