#pragma once
#include <stdexcept>
#include <string>

// A request the API refuses: the status to answer and the request field at fault (empty when
// the fault is not one field's). Rendered as {"error": message, "field": field}.
class EHttpError : public std::runtime_error {
public:
    EHttpError(int status, std::string field, const std::string& message)
        : std::runtime_error(message), status_(status), field_(std::move(field))
    {
    }
    int Status() const { return status_; }
    const std::string& Field() const { return field_; }

private:
    int status_;
    std::string field_;
};
