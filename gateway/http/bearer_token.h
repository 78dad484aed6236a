#pragma once
#include <string>
#include <string_view>

// The API's secret. A request is let in when its Authorization header is "Bearer <token>".
class TBearerToken {
public:
    explicit TBearerToken(std::string token);
    // The file's first line, blanks trimmed; a missing or empty file raises EGatewayError.
    static TBearerToken FromFile(const std::string& path);

    // Compares digests of equal length in constant time, so the answer's timing tells nothing
    // about how much of a guess was right, nor about the token's length.
    bool Admits(std::string_view authorization) const;

private:
    std::string digest_;   // SHA-256 of the token
};
