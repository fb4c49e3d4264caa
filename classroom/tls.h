#pragma once
// The server's own TLS: its certificate and key read into a context for new
// connections, TLS 1.2 and up with the library's default ciphers.
#include <string>

#include "classroom/web_stream.h"

// A context serving cert_file's PEM certificate chain with key_file's PEM
// key; nullptr and one line in *error when a file cannot be read, holds no
// certificate or key, or the two do not match. The key is never shown.
tls_context_ptr tls_load(const std::string& cert_file, const std::string& key_file, std::string* error);

// Whether a connection's first byte begins a TLS handshake record (0x16).
inline bool tls_handshake_byte(unsigned char first) { return first == 0x16; }
