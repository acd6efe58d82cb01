#include "tests/support/tls_front.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <list>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace zorvane::test_support {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key new_key() {
  // A P-256 elliptic-curve key; the unique_ptr frees it on every exit path.
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation failed");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as keyid:always are computed from the issuer given to this context.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "bad extension");
  bool added = X509_add_ext(cert, ext, -1) == 1;
  // The extension is freed whatever the outcome; check then reports a failed add.
  X509_EXTENSION_free(ext);
  check(added, "extension not added");
}

// A certificate for `key`; signed by `issuer_key` as `issuer`, or by itself when issuer is null.
Cert new_certificate(EVP_PKEY* key, const std::string& name, X509* issuer, EVP_PKEY* issuer_key,
                     const std::vector<std::pair<int, std::string>>& extensions) {
  Cert cert(X509_new(), X509_free);
  check(cert != nullptr, "no memory");
  X509* x = cert.get();
  std::array<unsigned char, 8> serial{};
  check(RAND_bytes(serial.data(), serial.size()) == 1, "no random serial");
  // Clearing the top bit keeps the 8-byte serial a positive integer.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial.data(), serial.size(), nullptr);
  check(bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)), "serial not set");
  BN_free(bn);
  // The version value 2 means X.509 v3, which is what allows extensions.
  X509_set_version(x, 2);
  // Valid from an hour ago until a day from now, so small clock differences do not matter.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  check(X509_set_pubkey(x, key) == 1, "public key not set");
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // With no issuer, the certificate names and signs itself.
  X509* signer = issuer ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  for (const auto& [nid, value] : extensions) add_extension(x, signer, nid, value);
  check(X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing failed");
  return cert;
}

template <class Write>
std::string to_pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(bio && write(bio.get()) == 1, "PEM not written");
  char* data = nullptr;
  // data points into the memory BIO, and the string copies size bytes out of it before bio is
  // freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

bool is_ipv4(std::string_view host) {
  in_addr addr{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &addr) == 1;
}

}  // namespace

TestCertificates make_test_certificates(std::string_view host) {
  // Numbers the roots across calls ("Zorvane test root 1", then "2"), so two roots made in one
  // process never share a subject name.
  static std::atomic<int> made{0};
  const std::string n = std::to_string(++made);
  Key root_key = new_key();
  // The root's subject key identifier is what the server's keyid:always authority key identifier
  // refers back to.
  Cert root = new_certificate(root_key.get(), "Zorvane test root " + n, nullptr, nullptr,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
  Key server_key = new_key();
  std::string san = (is_ipv4(host) ? "IP:" : "DNS:") + std::string(host);
  Cert server = new_certificate(server_key.get(), std::string(host), root.get(), root_key.get(),
                                {{NID_basic_constraints, "critical,CA:FALSE"},
                                 {NID_key_usage, "critical,digitalSignature"},
                                 {NID_ext_key_usage, "serverAuth"},
                                 {NID_subject_alt_name, san},
                                 {NID_authority_key_identifier, "keyid:always"}});
  TestCertificates out;
  out.root_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, root.get()); });
  out.server_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  out.key_pem = to_pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

struct TlsFront::Impl {
  struct Link {
    // The accepted client socket becomes the TLS side; the backend socket is created on the same
    // io_context.
    Link(tcp::socket client, ssl::context& tls, asio::io_context& ioc)
        : secure(std::move(client), tls), backend(ioc) {}
    ssl::stream<tcp::socket> secure;
    tcp::socket backend;
    // Closing both sockets ends any pending read in either direction. Errors are ignored, so a
    // second close does no harm.
    void close() {
      error_code ignored;
      secure.lowest_layer().close(ignored);
      backend.close(ignored);
    }
  };

  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  // Port 0 lets the system pick a free port, which the constructor reads back.
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  unsigned short backend_port = 0;
  int port = 0;
  // Weak, so ended connections can be freed; the serve and pump coroutines hold the shared_ptrs.
  std::list<std::weak_ptr<Link>> links;  // touched on the io thread only
  std::thread thread;

  template <class From, class To>
  static asio::awaitable<void> pump(From& from, To& to, std::shared_ptr<Link> link) {
    std::array<char, 16384> buffer;
    for (;;) {
      error_code ec;
      // Moves up to 16 KiB per read, and writes all of it before the next read.
      std::size_t n = co_await from.async_read_some(asio::buffer(buffer),
                                                    asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(to, asio::buffer(buffer.data(), n),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    link->close();  // the other direction's read ends too
  }

  asio::awaitable<void> serve(std::shared_ptr<Link> link) {
    using namespace asio::experimental::awaitable_operators;
    error_code ec;
    co_await link->secure.async_handshake(ssl::stream_base::server,
                                          asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      link->close();
      co_return;
    }
    co_await link->backend.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), backend_port),
        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      link->close();
      co_return;
    }
    // The && operator runs both directions at once and finishes only when both pumps have ended.
    co_await (pump(link->secure, link->backend, link) && pump(link->backend, link->secure, link));
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket client =
          co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      // Fails once the destructor closes the acceptor, which ends the loop.
      if (ec) co_return;
      auto link = std::make_shared<Link>(std::move(client), tls, ioc);
      // Prunes ended links before adding, so the list grows only with open connections.
      links.remove_if([](const std::weak_ptr<Link>& l) { return l.expired(); });
      links.push_back(link);
      asio::co_spawn(ioc, serve(std::move(link)), asio::detached);
    }
  }
};

TlsFront::TlsFront(int backend_port, const std::string& server_pem, const std::string& key_pem)
    : impl_(std::make_unique<Impl>()) {
  impl_->backend_port = static_cast<unsigned short>(backend_port);
  // The port the system chose, known as soon as the acceptor is bound.
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->tls.use_certificate_chain(asio::buffer(server_pem));
  impl_->tls.use_private_key(asio::buffer(key_pem), ssl::context::pem);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  // run() keeps going while the accept loop waits, until the destructor closes everything.
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
}

// The close is posted to the io thread because links is touched only there; join then waits for
// run() to return.
TlsFront::~TlsFront() {
  // Closing every socket lets each coroutine finish, so run() returns on its own.
  asio::post(impl_->ioc, [impl = impl_.get()] {
    error_code ignored;
    impl->acceptor.close(ignored);
    for (auto& weak : impl->links) {
      if (auto link = weak.lock()) link->close();
    }
  });
  impl_->thread.join();
}

int TlsFront::port() const { return impl_->port; }

std::string TlsFront::url() const { return "https://127.0.0.1:" + std::to_string(port()); }

}  // namespace zorvane::test_support
