// The classroom server over TLS: the page, a whole run and its download over
// https and wss, plain HTTP and old TLS refused, the certificate reloaded at SIGHUP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "classroom_client.h"

namespace {
// A self-signed certificate for 127.0.0.1 made for the test, and its key.
struct test_certificate {
  std::string cert_file, key_file;
  std::string fingerprint;  // tls_fingerprint of it
};

void add_extension(X509* x, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(x, extension, -1);
  X509_EXTENSION_free(extension);
}

bool write_pem(const std::string& file, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(file.c_str(), "w");
  const bool written = f && write(f) == 1;
  return f && std::fclose(f) == 0 && written;
}

// Writes the certificate named name and its key into folder as name.crt and name.key.
test_certificate make_certificate(const std::string& folder, const std::string& name) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), long(std::hash<std::string>{}(name) & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME* subject = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(x, subject);
  add_extension(x, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(x, NID_subject_alt_name, "IP:127.0.0.1");
  X509_sign(x, key, EVP_sha256());
  test_certificate made{folder + "/" + name + ".crt", folder + "/" + name + ".key", tls_fingerprint(x)};
  const bool written = write_pem(made.cert_file, [x](FILE* f) { return PEM_write_X509(f, x); }) &&
                       write_pem(made.key_file, [key](FILE* f) {
                         return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
                       });
  X509_free(x);
  EVP_PKEY_free(key);
  if (!written) made.fingerprint.clear();
  return made;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder of the test's own, removed at its end.
struct scratch_folder {
  scratch_folder() {
    char pattern[] = "/tmp/classroom-tls.XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::vector<std::string> tls_args(const test_certificate& c) {
  return {"--tls-cert", c.cert_file, "--tls-key", c.key_file};
}

// Sends bytes on a new TCP connection to port and reads until the server
// closes it or limit passes; whether it closed, and what it sent.
std::pair<bool, std::string> raw_exchange(unsigned short port, const std::string& bytes, ms limit) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const timeval wait{long(limit.count() / 1000), long(limit.count() % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return {false, ""};
  }
  if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  ssize_t n;
  while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, size_t(n));
  const bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
  close(fd);
  return {closed, answer};
}
}  // namespace

TEST(ClassroomTls, TheAddressThePageAWholeRunAndItsDownloadGoOverHttpsAndWss) {
  scratch_folder folder;
  const test_certificate cert = make_certificate(folder.path, "classroom");
  ASSERT_FALSE(cert.fingerprint.empty());
  classroom_server server(tls_args(cert));
  ASSERT_EQ(server.first_line,
            "pcstats-classroom: open https://127.0.0.1:" + std::to_string(server.port) + "/?token=test-token");
  EXPECT_EQ(server.second_line.rfind("pcstats-classroom: instructor https://127.0.0.1:", 0), 0u) << server.second_line;
  const client_route route{"", tls_client_context(cert.cert_file)};

  http_answer page = http_get(server.port, "/?token=" + server.token, {}, route);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.certificate, cert.fingerprint);
  EXPECT_EQ(page.headers["set-cookie"],
            "pcstats_token=" + server.token + "; HttpOnly; SameSite=Strict; Secure");
  http_answer instructor = http_get(server.port, "/instructor?key=" + server.key, {}, route);
  EXPECT_EQ(instructor.headers["set-cookie"], "pcstats_key=" + server.key + "; HttpOnly; SameSite=Strict; Secure");

  ws_client client;
  client.tls = route.tls;
  ASSERT_EQ(client.open(server.port, "/ws?program=covercal&token=" + server.token,
                        "https://127.0.0.1:" + std::to_string(server.port)),
            101);
  EXPECT_EQ(client.certificate, cert.fingerprint);
  const run_record run = drive(client, covercal_59_steps(), {});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(run.results.empty());
  const http_answer download = http_get(server.port, "/" + run.results + "?token=" + server.token, {}, route);
  EXPECT_EQ(download.body, covercal_59_piped_results(COVERCAL_BIN));
}

TEST(ClassroomTls, PlainHttpAndOldTlsOnTheTlsPortAreRefusedAndNothingHangs) {
  scratch_folder folder;
  const test_certificate cert = make_certificate(folder.path, "classroom");
  classroom_server server(tls_args(cert), "test-token", 0);
  const std::string port = std::to_string(server.port);

  http_answer plain = http_get(server.port, "/pcstats/?token=" + server.token);
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "This classroom is served over https: open https://127.0.0.1:" + port + "/pcstats/\n");
  EXPECT_EQ(plain.headers["connection"], "close");

  // The versions a client offers: TLS 1.1 alone is refused, 1.2 served.
  const struct {
    int max_version;
    int status;
  } versions[] = {{TLS1_1_VERSION, 0}, {TLS1_2_VERSION, 200}, {TLS1_3_VERSION, 200}};
  for (const auto& v : versions) {
    const client_route route{"", tls_client_context(cert.cert_file, v.max_version)};
    EXPECT_EQ(http_get(server.port, "/xterm.js", {}, route).status, v.status) << std::hex << v.max_version;
  }
}

TEST(ClassroomTls, ConnectionsThatStopBeforeTheirRequestAreClosedInTheRequestTime) {
  scratch_folder folder;
  const test_certificate cert = make_certificate(folder.path, "classroom");
  std::vector<std::string> args = tls_args(cert);
  args.insert(args.end(), {"--request-time", "1"});
  classroom_server server(args);
  // Nothing; the first byte of a handshake; a plain request's first line.
  for (const std::string& bytes : {std::string(), std::string("\x16\x03\x01", 3), std::string("GET / HTTP/1.1\r\n")}) {
    const auto [closed, answer] = raw_exchange(server.port, bytes, 5s);
    EXPECT_TRUE(closed) << bytes.size();
    EXPECT_EQ(answer, "") << bytes.size();
  }
}

TEST(ClassroomTls, SighupServesARenewedCertificateToNewConnectionsAndABrokenOneChangesNothing) {
  scratch_folder folder;
  const test_certificate a = make_certificate(folder.path, "a"), b = make_certificate(folder.path, "b");
  const std::string cert = folder.path + "/served.crt", key = folder.path + "/served.key";
  const auto serve = [&](const test_certificate& c) {
    std::filesystem::copy_file(c.cert_file, cert, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(c.key_file, key, std::filesystem::copy_options::overwrite_existing);
  };
  serve(a);
  const std::string errors = folder.path + "/errors";
  classroom_server server({"--tls-cert", cert, "--tls-key", key}, "test-token", 0, errors);
  client_route route{"", tls_client_context(a.cert_file)};
  route.tls->load_verify_file(b.cert_file);
  const auto served = [&] { return http_get(server.port, "/xterm.js", {}, route).certificate; };
  ASSERT_EQ(served(), a.fingerprint);
  ws_client before;
  before.tls = route.tls;
  ASSERT_EQ(before.open(server.port, "/ws?program=pctlimit&token=" + server.token), 101);

  serve(b);
  kill(server.pid, SIGHUP);
  EXPECT_TRUE(wait_for([&] { return served() == b.fingerprint; }, 5s));
  EXPECT_EQ(waitpid(server.pid, nullptr, WNOHANG), 0) << "SIGHUP ended the server";
  // The run on the old certificate goes on.
  EXPECT_TRUE(before.send("\r") && before.barrier());

  std::ofstream(key) << "not a key\n";
  kill(server.pid, SIGHUP);
  ASSERT_TRUE(wait_for([&] { return read_text(errors).find('\n') != std::string::npos; }, 5s));
  const std::string said = read_text(errors);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find(key), std::string::npos) << said;
  EXPECT_EQ(served(), b.fingerprint);
  EXPECT_EQ(server.terminate(10s), std::optional<int>(0));
}

TEST(ClassroomTls, WithoutTlsSighupEndsTheServer) {
  classroom_server server;
  kill(server.pid, SIGHUP);
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return waitpid(server.pid, &status, WNOHANG) == server.pid; }, 5s));
  server.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ClassroomTls, AnUnusableCertificateOrKeyStopsTheStartWithOneLine) {
  scratch_folder folder;
  const test_certificate a = make_certificate(folder.path, "a"), b = make_certificate(folder.path, "b");
  const std::string garbage = folder.path + "/garbage.pem";
  std::ofstream(garbage) << "not a key\n";
  const struct {
    std::string cert, key, named;  // named: the file the line must name
  } cases[] = {
      {folder.path + "/missing.crt", a.key_file, folder.path + "/missing.crt"},
      {garbage, a.key_file, garbage},
      {a.cert_file, garbage, garbage},
      {a.cert_file, folder.path + "/missing.key", folder.path + "/missing.key"},
      {a.cert_file, b.key_file, b.key_file},
  };
  const std::string secret = read_text(b.key_file).substr(40, 40);  // a piece of the key's body
  for (const auto& c : cases) {
    const std::string command = std::string(CLASSROOM_BIN) + " --listen 127.0.0.1:0 --work " + folder.path +
                                " --tls-cert " + c.cert + " --tls-key " + c.key + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string said;
    for (char chunk[4096]; fgets(chunk, sizeof chunk, out);) said += chunk;
    const int status = pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_EQ(said.find(secret), std::string::npos) << said;
  }
}
