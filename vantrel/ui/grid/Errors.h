#pragma once
// Script errors: the error object and the exception that carries it. A failed conversion
// of a typed variable raises EScriptException with a TVariableError.
#include <memory>
#include <stdexcept>
#include <string>

class TScriptError {
  public:
    virtual ~TScriptError() = default;
};

class TVariableError : public TScriptError {};

class EScriptException : public std::runtime_error {
  public:
    EScriptException(std::unique_ptr<TScriptError> error, const std::string& message)
        : std::runtime_error(message), ErrorObject(std::move(error)) {}
    // Owned by the exception; shared so the exception stays copyable.
    std::shared_ptr<TScriptError> ErrorObject;
};

[[noreturn]] inline void RaiseScriptError(std::unique_ptr<TScriptError> error, const std::string& message) {
    throw EScriptException(std::move(error), message);
}
