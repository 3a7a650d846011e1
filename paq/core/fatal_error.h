#pragma once

#include <exception>
#include <string>

namespace dova {

// The coder's only way of failing: fatalError prints the message and throws
// this. The message is kept too, so an in-process caller can report it.
class IntentionalException : public std::exception {
public:
    explicit IntentionalException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Prints "\n<message>\n" to standard output and throws IntentionalException.
[[noreturn]] void fatalError(const char* message);

}  // namespace dova
