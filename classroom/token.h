#pragma once
// Secrets of the server: the access token and the sessions' download IDs.
#include <string>
#include <string_view>

// 128 random bits from the kernel as 32 lower-case hex digits.
std::string token_random();

// Compares a client's value with the secret in time that depends only on the
// secret's length, so response times tell nothing about a near miss.
bool token_matches(std::string_view given, std::string_view secret);
