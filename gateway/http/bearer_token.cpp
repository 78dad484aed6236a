/*
 * Keeps only the SHA-256 of the API token and checks Authorization headers against it. FromFile
 * reads and trims the token, the constructor refuses an empty one and keeps its digest, and Admits
 * hashes the offered token and compares the two digests.
 */
#include "gateway/http/bearer_token.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <fstream>

#include "gateway/gateway_error.h"

namespace {

std::string Sha256(std::string_view text)
{
    // A digest is always 32 bytes, so the comparison in Admits never depends on the offered
    // token's length.
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

}  // namespace

TBearerToken::TBearerToken(std::string token)
{
    if (token.empty())
        throw EGatewayError("the API token is empty");
    digest_ = Sha256(token);
}

TBearerToken TBearerToken::FromFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw EGatewayError("cannot read the API token file " + path);
    std::string line;
    std::getline(file, line);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        throw EGatewayError("the API token file " + path + " is empty");
    // Only the first line counts; e.g. "  abc \r" gives "abc".
    return TBearerToken(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
}

bool TBearerToken::Admits(std::string_view authorization) const
{
    constexpr std::string_view kScheme = "Bearer ";
    // The scheme must be exactly "Bearer ", in that case and with one space; anything else is
    // refused before hashing.
    if (!authorization.starts_with(kScheme))
        return false;
    const std::string offered = Sha256(authorization.substr(kScheme.size()));
    return CRYPTO_memcmp(offered.data(), digest_.data(), digest_.size()) == 0;
}
