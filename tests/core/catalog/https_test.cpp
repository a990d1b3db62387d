// The HTTPS server on loopback needs cpp-httplib built with OpenSSL and a certificate the client
// trusts. The Windows build's client verifies through Schannel and the system's certificate store,
// which a test cannot extend without a prompt on real Windows: there the download is tested over
// plain HTTP on loopback only (update_test, catalog_cli_test).
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "deckhort/base/error.h"
#include "deckhort/options_catalog/http.h"
#include "deckhort/base/text.h"
#include "loopback_server.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using catalog_internal::fetch_html;
using catalog_internal::FetchOptions;

// A self-signed certificate for 127.0.0.1, made fresh for each run: no key is ever committed.
class HttpsDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    const std::string openssl = "/usr/bin/openssl";
    if (!std::filesystem::exists(openssl)) GTEST_SKIP() << "openssl is not installed";
    const auto made = test::run_process({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                         path_text(key), "-out", path_text(cert)});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    https = std::make_unique<test::LoopbackServer>(path_text(cert), path_text(key));
  }

  std::string failure_of(const std::string& url, const FetchOptions& options) {
    try {
      fetch_html(url, options);
    } catch (const Error& e) {
      return e.what();
    }
    return {};
  }

  test::TempDir dir;
  std::filesystem::path cert = dir / "cert.pem";
  std::filesystem::path key = dir / "key.pem";
  std::unique_ptr<test::LoopbackServer> https;
  test::LoopbackServer http;
};

TEST_F(HttpsDownload, RefusesACertificateThatIsNotTrusted) {
  https->serve("/list", "<p>secret</p>");
  const std::string message = failure_of(https->url("/list"), {});
  EXPECT_NE(message.find("certificate"), std::string::npos) << message;
  EXPECT_EQ(https->hits(), 0);
}

TEST_F(HttpsDownload, NeverFollowsARedirectFromHttpsDownToHttp) {
  FetchOptions trusting;
  trusting.ca_file = path_text(cert);
  https->serve("/list", "<p>fine</p>");
  EXPECT_EQ(fetch_html(https->url("/list"), trusting), "<p>fine</p>");

  http.serve("/plain", "<p>plain</p>");
  https->redirect("/down", http.url("/plain"));
  const std::string message = failure_of(https->url("/down"), trusting);
  EXPECT_NE(message.find("von https zurück auf http"), std::string::npos) << message;
  EXPECT_EQ(http.hits(), 0);

  // Upwards is fine.
  http.redirect("/up", https->url("/list"));
  EXPECT_EQ(fetch_html(http.url("/up"), trusting), "<p>fine</p>");
}

}  // namespace
}  // namespace deckhort

#endif  // CPPHTTPLIB_OPENSSL_SUPPORT
