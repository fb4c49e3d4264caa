/*
 * Builds a server-side TLS context from a PEM certificate chain and its PEM key. tls_load creates
 * the context and passes the raw SSL_CTX to take_files, which loads the certificate, then the key,
 * then checks the pair, stopping at the first failure with one line in *error. OpenSSL reports
 * through an error queue, so the code reads a reason before emptying the queue.
 */
#include "classroom/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// A key with a passphrase is refused, rather than asked for on a terminal.
int no_passphrase(char*, int, int, void*) { return 0; }

// Why file cannot be opened, or "" when it can.
std::string unreadable(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  return {};
}

// OpenSSL's reason for the failure (the first in its queue, the most
// telling), the queue emptied; 0 when there is none.
unsigned long library_error(std::string* reason) {
  const unsigned long first = ERR_peek_error();
  const char* text = ERR_reason_error_string(first);
  *reason = text ? text : "unknown reason";
  ERR_clear_error();
  return first;
}

bool fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool take_files(SSL_CTX* ctx, const std::string& cert_file, const std::string& key_file, std::string* error) {
  // Opening both files first gives the system's reason for a missing or forbidden file, before
  // OpenSSL has touched the context.
  for (const auto& [option, file] : {std::pair{"--tls-cert ", &cert_file}, std::pair{"--tls-key ", &key_file}})
    if (const std::string why = unreadable(*file); !why.empty()) return fail(error, option + *file + ": " + why);
  const std::string mismatch = "--tls-key " + key_file + " is not the key of the certificate in " + cert_file;
  std::string reason;
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1) {
    library_error(&reason);
    return fail(error, "--tls-cert " + cert_file + ": no PEM certificate read (" + reason + ")");
  }
  SSL_CTX_set_default_passwd_cb(ctx, no_passphrase);
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The certificate is already in the context, so loading a key of the same type compares the
    // two and can fail for a mismatch. The call also fills reason for the message below.
    if (ERR_GET_REASON(library_error(&reason)) == X509_R_KEY_VALUES_MISMATCH) return fail(error, mismatch);
    return fail(error, "--tls-key " + key_file + ": no PEM private key without a passphrase read (" + reason + ")");
  }
  // A key of another type than the certificate's can pass the load above, so the pair is checked
  // here too.
  if (SSL_CTX_check_private_key(ctx) != 1) return fail(error, mismatch);
  return true;
}
}  // namespace

tls_context_ptr tls_load(const std::string& cert_file, const std::string& key_file, std::string* error) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* ctx = context->native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  const bool taken = take_files(ctx, cert_file, key_file, error);
  // Entries left in the queue could be taken for the failure of a later TLS call on this thread.
  ERR_clear_error();
  return taken ? context : nullptr;
}
