/*
 * Signs a webhook body by computing the HMAC-SHA256 of "timestamp.body" under the secret and
 * returning it as lowercase hex after "v1=".
 */
#include "gateway/http/webhook_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "link/hex_text.h"

std::string WebhookSignature(std::string_view secret, std::string_view timestamp, std::string_view body)
{
    std::string signed_;
    signed_.reserve(timestamp.size() + 1 + body.size());
    signed_.append(timestamp).append(".").append(body);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size(), mac, &length);
    std::string hex = BytesToHex(std::string(reinterpret_cast<const char*>(mac), length));
    // Lowercased here, so the output does not depend on the case BytesToHex uses.
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "v1=" + hex;
}
