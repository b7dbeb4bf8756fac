// The session layer against real servers on loopback: nginx over TLS with certificates
// made here, and tinyproxy with Basic proxy authentication.
#include "platform/inet/HttpConnection.h"
#include "platform/inet/HttpFile.h"
#include "platform/inet/InternetSession.h"

#include "tests/support/LoopbackProxies.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/nginx/LoopbackPort.h"
#include "tests/support/nginx/NginxServer.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>

using namespace plat::inet;

namespace {

// Runs the command in a child shell, so a "cd" inside it does not move the test process. The
// output is discarded, and true means an exit status of 0.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A test authority, a server certificate it signed for 127.0.0.1, one it signed for
// another host, and a self-signed one for 127.0.0.1.
class Certificates {
  public:
    // The authority has to come first, because Signed reads ca.pem and ca.key. The && chain stops
    // at the first failing step, so ok_ becomes true only when every certificate was made. The
    // self-signed certificate carries the right address on purpose, which leaves its issuer as the
    // only thing to object to.
    Certificates() {
        const std::string d = dir_.path().toStdString();
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        ok_ = Run("cd " + d + " && openssl req -x509 " + key +
                  " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Inet Test Authority'") &&
              Signed(d, "good", "IP:127.0.0.1,DNS:localhost") &&
              Signed(d, "wronghost", "DNS:other.example") &&
              Run("cd " + d + " && openssl req -x509 " + key +
                  " -keyout self.key -out self.pem -days 2 -subj '/CN=127.0.0.1' -addext "
                  "subjectAltName=IP:127.0.0.1");
    }
    bool Ok() const { return ok_; }
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

  private:
    // Makes a key and a signing request, then lets the test authority sign it. The subject is just
    // the file name, such as "good", so the host a certificate is valid for comes from san alone.
    static bool Signed(const std::string& d, const std::string& name, const std::string& san) {
        {
            // The inner block closes the stream, so the extension file is completely written
            // before openssl reads it.
            std::ofstream ext(d + "/" + name + ".ext");
            ext << "subjectAltName=" << san << "\n";
        }
        // The subject alternative name is passed at the signing step through -extfile, since
        // "openssl x509 -req" does not by default take extensions over from the request.
        return Run("cd " + d +
                   " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
                   ".key -out " + name + ".csr -subj '/CN=" + name + "'") &&
               Run("cd " + d + " && openssl x509 -req -in " + name +
                   ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " + name + ".pem -days 2 -extfile " +
                   name + ".ext");
    }
    // Deletes the folder with all keys and certificates when the object goes, so the results of
    // Path are usable only during its lifetime.
    QTemporaryDir dir_;
    bool ok_ = false;
};

// nginx serving one page over TLS with the named certificate.
struct TlsSite {
    // The page is written and closed before nginx starts. The configuration holds only paths to
    // the certificate and key, so certs must outlive the site.
    TlsSite(const Certificates& certs, const std::string& name) : tlsPort(testsupport::FreeLoopbackPort()) {
        {
            std::ofstream page(root.path().toStdString() + "/index.html");
            page << "secure page";
        }
        const std::string conf = "    listen 127.0.0.1:" + std::to_string(tlsPort) +
                                 " ssl;\n"
                                 "    ssl_certificate " +
                                 certs.Path(name + ".pem") + ";\n    ssl_certificate_key " +
                                 certs.Path(name + ".key") + ";\n";
        nginx = std::make_unique<testsupport::NginxServer>(root.path().toStdString(), conf);
    }
    // Declared before nginx, and so destroyed after it: the server object goes before the folder
    // it serves.
    QTemporaryDir root;
    uint16_t tlsPort;
    std::unique_ptr<testsupport::NginxServer> nginx;
};

// Sets the authority file for one test through the environment. It has to be constructed before
// the request is sent. The destructor clears the variable and does not bring back an earlier
// value.
class ScopedCaBundle {
  public:
    explicit ScopedCaBundle(const std::string& path) {
        if (path.empty()) {
            // An empty path removes the variable, so a value inherited from the surrounding
            // environment cannot decide the "not configured" case.
            unsetenv("INET_CA_BUNDLE");
        } else {
            setenv("INET_CA_BUNDLE", path.c_str(), 1);
        }
    }
    ~ScopedCaBundle() { unsetenv("INET_CA_BUNDLE"); }
};

struct TlsCase {
    const char* name;
    const char* certificate;
    bool authorityConfigured;
    DWORD error;  // 0: the page arrives
};
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

// The certificates are made once for the suite and shared by its rows, which only read them. This
// saves several openssl runs per row.
class Tls : public ::testing::TestWithParam<TlsCase> {
  protected:
    static void SetUpTestSuite() { certs_ = new Certificates; }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    static Certificates* certs_;
};
Certificates* Tls::certs_ = nullptr;

}  // namespace

// Each row starts its own nginx with one certificate and sends one request. A refused certificate
// shows up as an exception from SendRequest, an accepted one as the page.
TEST_P(Tls, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
    ASSERT_TRUE(certs_->Ok()) << "openssl could not make the test certificates";
    const TlsCase& c = GetParam();
    TlsSite site(*certs_, c.certificate);
    ASSERT_TRUE(site.nginx->Running()) << site.nginx->Error();
    ScopedCaBundle ca(c.authorityConfigured ? certs_->Path("ca.pem") : "");

    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    auto conn = session.GetHttpConnection("127.0.0.1", INTERNET_FLAG_SECURE, site.tlsPort);
    auto f = conn->OpenRequest("GET", "/index.html");
    // Stays 0 when nothing is thrown, which matches the value a row uses for success. One
    // comparison below thus serves both outcomes.
    DWORD error = 0;
    std::string text;
    try {
        f->SendRequest();
    } catch (CInternetException* e) {
        // Number and text are copied out first, because Delete ends the life of the exception.
        error = e->m_dwError;
        text = e->GetErrorMessage();
        e->Delete();
    }
    EXPECT_EQ(error, c.error) << text;
    if (c.error == 0) {
        DWORD status = 0;
        f->QueryInfoStatusCode(status);
        EXPECT_EQ(status, 200u);
        char buf[64];
        const UINT n = f->Read(buf, sizeof buf);
        // Read returns a byte count and the buffer is not zeroed, so the string is built from the
        // count and not from a terminator.
        EXPECT_EQ(std::string(buf, n), "secure page");
        EXPECT_EQ(f->GetFileURL(), "https://127.0.0.1:" + std::to_string(site.tlsPort) + "/index.html");
    } else {
        // The parenthesis is where an exception message carries its detail, so finding one shows
        // that the reason was passed on along with the number.
        EXPECT_NE(text.find('('), std::string::npos) << "the error text says what was wrong: " << text;
    }
}

// Each failing row breaks one thing only. "self" names the right address but is not signed by the
// configured authority; "wronghost" is signed by it but names another host.
INSTANTIATE_TEST_SUITE_P(
    Rows, Tls,
    ::testing::Values(TlsCase{"SignedByTheConfiguredAuthority", "good", true, 0},
                      TlsCase{"AuthorityNotConfigured", "good", false, ERROR_INTERNET_INVALID_CA},
                      TlsCase{"SelfSigned", "self", true, ERROR_INTERNET_INVALID_CA},
                      TlsCase{"WrongHost", "wronghost", true, ERROR_INTERNET_SEC_CERT_CN_INVALID}),
    [](const auto& info) { return std::string(info.param.name); });

// Plays the whole retry: the first request is answered with 407, ErrorDlg gets credentials from
// the prompt and asks for a retry, and the same file object is sent again.
TEST(TinyProxy, ProxyAuthenticationThroughTheCredentialsPrompt) {
    testsupport::TinyProxy proxy("pxuser", "pxpass");
    // Without a usable tinyproxy the test is skipped, not failed.
    if (!proxy.Available()) {
        GTEST_SKIP() << "tinyproxy: " << proxy.Error();
    }
    testsupport::TestHttpServer origin;
    origin.On("/page", testsupport::HttpReply::Ok("through the proxy"));
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:" + std::to_string(proxy.Port()));
    session.SetCredentialPrompt([](const CredentialRequest& q, std::string& user, std::string& password) {
        // Declines a request for the origin's credentials, so the password can be handed out for
        // the proxy only.
        if (!q.proxy) {
            return false;
        }
        user = "pxuser";
        password = "pxpass";
        return true;
    });
    auto conn = session.GetHttpConnection("127.0.0.1", origin.Port());
    auto f = conn->OpenRequest("GET", "/page");
    ASSERT_TRUE(f->SendRequest());
    DWORD status = 0;
    f->QueryInfoStatusCode(status);
    // A 407 is an ordinary answer here: SendRequest succeeds and the caller has to look at the
    // status.
    ASSERT_EQ(status, 407u);
    ASSERT_EQ(f->ErrorDlg(), ERROR_INTERNET_FORCE_RETRY);
    ASSERT_TRUE(f->SendRequest());
    f->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 200u);
    char buf[64];
    const UINT n = f->Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "through the proxy");
    // Two sends but one arrival: the proxy answered the first by itself. The header check below
    // shows that the proxy's credentials end at the proxy and are not passed on to the origin.
    ASSERT_EQ(origin.RequestCount(), 1u);
    EXPECT_FALSE(origin.Requests()[0].HasHeader("Proxy-Authorization"));
}
