#pragma once

#include "ZubiError.h"

#include <QString>

#include <map>
#include <string>

// A shared library bound by absolute path: the file is loaded at the first call of any of its
// functions, and each function is looked up by its exported name at its own first call. A missing
// file or function fails that call with a ZubiError that the caller's handler logs.
class RuntimeLibrary {
public:
    explicit RuntimeLibrary(QString absolutePath);
    ~RuntimeLibrary();
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // The address of an exported function; throws ZubiError when the file or the name is missing.
    void* Symbol(const char* name);
    const QString& Path() const { return path_; }

private:
    QString path_;
    void* handle_ = nullptr;
    std::map<std::string, void*> symbols_;
};

// One function of a RuntimeLibrary, resolved at its first call.
template <class Signature> class LazyFunction;

template <class R, class... Args> class LazyFunction<R(Args...)> {
public:
    LazyFunction(RuntimeLibrary& library, const char* name) : library_(library), name_(name) {}

    R operator()(Args... args) {
        if (fn_ == nullptr) {
            fn_ = reinterpret_cast<R (*)(Args...)>(library_.Symbol(name_));
        }
        return fn_(args...);
    }

private:
    RuntimeLibrary& library_;
    const char* name_;
    R (*fn_)(Args...) = nullptr;
};
