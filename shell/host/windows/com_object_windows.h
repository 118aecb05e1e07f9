// IUnknown for the COM objects of our own that the web view's runtime calls: the host's event and completion
// handlers and its environment options, and the test stand-in's objects.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace frelo::winhost {

// Hands `text` out as the interfaces hand out strings: a copy in memory from CoTaskMemAlloc, which the receiver
// frees with CoTaskMemFree.
inline HRESULT CopyToTaskMemory(const std::wstring& text, LPWSTR* out) {
  if (!out)
    return E_POINTER;
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out)
    return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Reference counting and QueryInterface for an object used on one thread (the runtime calls back on the thread
// that made the environment). `Base` is the most derived interface of its table; `Interfaces` are every interface
// QueryInterface answers besides IUnknown. The object deletes itself (as `Derived`) at its last Release.
template <class Derived, class Base, class... Interfaces>
class ComObject : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || (IsEqualIID(iid, Interfaces::kIid) || ...)) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0)
      delete static_cast<Derived*>(this);
    return left;
  }

 private:
  ULONG references_ = 0;
};

// A completion or event handler over a function, answering one interface.
template <class Interface, class... Args>
class Handler final : public ComObject<Handler<Interface, Args...>, Interface, Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  std::function<HRESULT(Args...)> invoke_;
};

template <class Interface, class... Args, class F>
Microsoft::WRL::ComPtr<Interface> MakeHandler(F&& f) {
  return Microsoft::WRL::ComPtr<Interface>(new Handler<Interface, Args...>(std::forward<F>(f)));
}

}  // namespace frelo::winhost
