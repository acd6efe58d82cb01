#pragma once
// TLS for the fake servers: throwaway certificates made at run time and kept in memory
// (no key ever touches the disk), and a TLS front that passes a connection's bytes through
// to a plain fake server on 127.0.0.1.
#include <memory>
#include <string>
#include <string_view>

namespace zorvane::test_support {

struct TestCertificates {
  std::string root_pem;    // a fresh root authority's certificate
  std::string server_pem;  // a server certificate the root signed
  std::string key_pem;     // the server certificate's private key
};

// `host` goes into the server certificate's subjectAltName: an IPv4 address as an IP entry,
// anything else as a DNS name.
TestCertificates make_test_certificates(std::string_view host);

class TlsFront {
 public:
  TlsFront(int backend_port, const std::string& server_pem, const std::string& key_pem);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const;
  std::string url() const;  // "https://127.0.0.1:PORT"

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvane::test_support
