// Method binding: makes the public methods of bound C++ objects callable from the page by name.
//
// C++ has no reflection, so an object declares its callable methods once, by name and member-function pointer:
//
//   app.Bind.push_back(frelo::binding::Object(bridge, "jsbridge", "jsbridge")
//                          .Method("AuthLink", &JSBridge::AuthLink)
//                          .Method("ClaimDailyReward", &JSBridge::ClaimDailyReward));
//
// Templates derive from the signature how arguments are decoded from JSON (the base::JsonGet rules: a null argument
// leaves the zero value, a value of the wrong type is an error; records use their ADL FromJson) and how results are
// reported (see `CallResult`): `void` gives nothing, `base::Status` an error or nothing, `base::Result<T>` a value
// or an error, any other type a value (records through their ADL ToJson; an empty smart pointer is null).
//
// The registry (`Bindings`) is built once on the main thread before any page exists. Look-ups take the store's
// read lock and may run on many tasks at once; `Call` holds no lock, so one method can run on several tasks at the
// same time and bound methods must tolerate that. Registered methods are never removed, so the pointers that
// look-ups return stay valid for the registry's lifetime.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "shell/logger/logger.h"

namespace frelo::binding {

// One declared input or output. `TypeName` is informational: nothing reads it.
struct Parameter {
  std::string Name;
  std::string TypeName;
};
base::Json ToJson(const Parameter& p);

// What a call produced: the result value (null when there is none) and the error, if any.
struct CallResult {
  base::Json result;
  std::optional<base::Error> error;
};

// The identity of a member function (its class and pointer), independent of any object. Used to keep lifecycle
// hooks that are methods of a bound object out of the page's reach.
class MethodIdentity {
 public:
  template <typename T, typename F>
  requires std::is_member_function_pointer_v<F T::*>
  static MethodIdentity Of(F T::*fn) {
    MethodIdentity id(typeid(T));
    static_assert(sizeof(fn) <= sizeof(id.bytes_));
    std::memcpy(id.bytes_.data(), &fn, sizeof(fn));
    return id;
  }
  friend bool operator==(const MethodIdentity&, const MethodIdentity&) = default;

 private:
  explicit MethodIdentity(std::type_index type) : type_(type) {}
  std::type_index type_;
  std::array<unsigned char, 2 * sizeof(void*)> bytes_{};
};

namespace internal {

// The typed half of a bound method: decodes arguments and invokes the member function.
class Invoker {
 public:
  virtual ~Invoker() = default;
  // `args` has exactly the declared number of elements.
  virtual base::Result<std::vector<std::any>> ParseArgs(std::span<const base::Json> args) const = 0;
  // `args` has exactly the declared number of elements.
  virtual CallResult Call(std::string_view name, const std::vector<std::any>& args) const = 0;
};

std::string DemangledName(const std::type_info& type);

template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T>
struct IsSmartPointer<std::unique_ptr<T>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <typename T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, base::Json>) {
    return "interface {}";
  } else if constexpr (std::is_same_v<T, base::Error>) {
    return "error";
  } else if constexpr (IsSmartPointer<T>::value) {
    return "*" + TypeName<typename T::element_type>();
  } else if constexpr (IsOptional<T>::value) {
    return "*" + TypeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (IsStringMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else if constexpr (requires { T::kTypeName; }) {
    return std::string(T::kTypeName);
  } else {
    return DemangledName(typeid(T));
  }
}

// A result value as JSON: records by their ToJson, empty smart pointers as null.
template <typename T>
base::Json ResultJson(const T& value) {
  if constexpr (IsSmartPointer<T>::value) {
    return value ? ResultJson(*value) : base::Json(nullptr);
  } else {
    return base::JsonOf(value);
  }
}

template <typename R>
struct Outputs {
  // A plain value: one output, always the result.
  static std::vector<Parameter> Declared() { return {{"", TypeName<R>()}}; }
  static CallResult From(R&& value) { return {ResultJson(value), std::nullopt}; }
};
template <>
struct Outputs<base::Status> {
  // An error or nothing: a present error is the error; otherwise neither result nor error.
  static std::vector<Parameter> Declared() { return {{"", "error"}}; }
  static CallResult From(base::Status&& st) {
    if (!st)
      return {nullptr, std::move(st).error()};
    return {nullptr, std::nullopt};
  }
};
template <typename T>
struct Outputs<base::Result<T>> {
  // A value and an error.
  static std::vector<Parameter> Declared() { return {{"", TypeName<T>()}, {"", "error"}}; }
  static CallResult From(base::Result<T>&& r) {
    if (!r)
      return {nullptr, std::move(r).error()};
    return {ResultJson(*r), std::nullopt};
  }
};

template <typename A>
using Stored = std::remove_cvref_t<A>;

template <typename T, typename Fn, typename R, typename... A>
class MethodInvoker final : public Invoker {
  static_assert(((!std::is_rvalue_reference_v<A> &&
                  (!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>)) &&
                 ...),
                "bound methods take their arguments by value or by const reference");

 public:
  MethodInvoker(std::shared_ptr<T> object, Fn fn) : object_(std::move(object)), fn_(fn) {}

  base::Result<std::vector<std::any>> ParseArgs(std::span<const base::Json> args) const override {
    std::vector<std::any> out;
    out.reserve(sizeof...(A));
    base::Status status = base::Ok();
    std::size_t i = 0;
    (void)args;
    (void)i;
    // Decode in order; the first failure stops the conversion.
    ((status ? void(status = Decode<Stored<A>>(args[i++], out)) : void()), ...);
    if (!status)
      return std::unexpected(std::move(status).error());
    return out;
  }

  CallResult Call(std::string_view name, const std::vector<std::any>& args) const override {
    return CallWith(name, args, std::index_sequence_for<A...>{});
  }

 private:
  template <typename V>
  static base::Status Decode(const base::Json& json, std::vector<std::any>& out) {
    V value{};
    TRY(base::JsonGet(json, value));
    out.emplace_back(std::move(value));
    return base::Ok();
  }

  template <std::size_t... I>
  CallResult CallWith(std::string_view name, const std::vector<std::any>& args, std::index_sequence<I...>) const {
    std::tuple<const Stored<A>*...> values{std::any_cast<Stored<A>>(&args[I])...};
    const bool wrong_type = ((std::get<I>(values) == nullptr) || ...);
    if (wrong_type) {
      return {nullptr, base::Error::New(std::string(name) + ": argument of the wrong type")};
    }
    if constexpr (std::is_void_v<R>) {
      (object_.get()->*fn_)(*std::get<I>(values)...);
      return {nullptr, std::nullopt};
    } else {
      return Outputs<std::remove_cvref_t<R>>::From((object_.get()->*fn_)(*std::get<I>(values)...));
    }
  }

  std::shared_ptr<T> object_;
  Fn fn_;
};

template <typename R>
std::vector<Parameter> DeclaredOutputs() {
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return Outputs<std::remove_cvref_t<R>>::Declared();
  }
}

}  // namespace internal

// One method as registered: its full name ("package.record.method"), its declared inputs and outputs, and the
// callable bound to its object.
class BoundMethod {
 public:
  std::string Name;
  std::vector<Parameter> Inputs;
  std::vector<Parameter> Outputs;
  std::string Comments;

  std::size_t InputCount() const { return Inputs.size(); }
  std::size_t OutputCount() const { return Outputs.size(); }

  // Decodes the page's arguments into values of the declared input types.
  [[nodiscard]] base::Result<std::vector<std::any>> ParseArgs(std::span<const base::Json> args) const;
  // Invokes the method and shapes its results.
  CallResult Call(const std::vector<std::any>& args) const;

  std::shared_ptr<const internal::Invoker> invoker;
};
base::Json ToJson(const BoundMethod& m);

// A declared method of a bound object, before registration.
struct MethodDeclaration {
  std::string name;
  MethodIdentity identity;
  std::vector<Parameter> inputs;
  std::vector<Parameter> outputs;
  std::shared_ptr<const internal::Invoker> invoker;
};

// A bound object in type-erased form, as the options record's `Bind` list holds it. Make one with `Object`.
struct BindObject {
  std::string package;
  std::string record;
  std::shared_ptr<void> object;  // keeps the object alive; empty when no object was given
  std::vector<MethodDeclaration> methods;
};

// Declares a bound object: its package and record names and, through `Method`, each callable method.
template <typename T>
class Object {
 public:
  Object(std::shared_ptr<T> object, std::string package, std::string record) : object_(std::move(object)) {
    bind_.package = std::move(package);
    bind_.record = std::move(record);
    bind_.object = object_;
  }

  template <typename R, typename... A>
  Object& Method(std::string name, R (T::*fn)(A...)) {
    return Add<R, decltype(fn), A...>(std::move(name), fn);
  }
  template <typename R, typename... A>
  Object& Method(std::string name, R (T::*fn)(A...) const) {
    return Add<R, decltype(fn), A...>(std::move(name), fn);
  }
  template <typename R, typename... A>
  Object& Method(std::string name, R (T::*fn)(A...) noexcept) {
    return Add<R, decltype(fn), A...>(std::move(name), fn);
  }
  template <typename R, typename... A>
  Object& Method(std::string name, R (T::*fn)(A...) const noexcept) {
    return Add<R, decltype(fn), A...>(std::move(name), fn);
  }

  operator BindObject() const { return bind_; }

 private:
  template <typename R, typename Fn, typename... A>
  Object& Add(std::string name, Fn fn) {
    MethodDeclaration d{std::move(name), MethodIdentity::Of(fn), {}, internal::DeclaredOutputs<R>(), nullptr};
    (d.inputs.push_back({"", internal::TypeName<internal::Stored<A>>()}), ...);
    d.invoker = std::make_shared<internal::MethodInvoker<T, Fn, R, A...>>(object_, fn);
    bind_.methods.push_back(std::move(d));
    return *this;
  }

  std::shared_ptr<T> object_;
  BindObject bind_;
};

// The method store: package → record → method, the flat map by full name, and the numbered list. Methods live as
// long as the store; the pointers handed out stay valid.
class DB {
 public:
  void AddMethod(const std::string& package, const std::string& record, const std::string& method, BoundMethod bound);

  // nullptr when not registered.
  const BoundMethod* GetMethod(std::string_view full_name) const;
  // The method with this number (its position in registration order), or nullptr.
  const BoundMethod* GetObfuscatedMethod(std::int64_t id) const;

  // The binding description: package → record → method → method object, keys in ascending byte order.
  [[nodiscard]] base::Result<std::string> ToJSON() const;

 private:
  struct ObfuscatedMethod {
    const BoundMethod* method;
    std::string methodName;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  mutable base::SharedMutex lock_;
  std::vector<std::unique_ptr<BoundMethod>> owned_ GUARDED_BY(lock_);
  std::map<std::string, std::map<std::string, std::map<std::string, const BoundMethod*>>> store_ GUARDED_BY(lock_);
  std::unordered_map<std::string, const BoundMethod*, NameHash, std::equal_to<>> methodMap_ GUARDED_BY(lock_);
  std::vector<ObfuscatedMethod> obfuscatedMethodArray_ GUARDED_BY(lock_);
};

// The binding registry.
class Bindings {
 public:
  // Registers each object of `objects` in order, leaving out methods whose identity is in `exemptions`. A failure
  // ends the process through the logger's Fatal with "Error during binding: " and the error's text.
  Bindings(const logger::ShellLogger* logger,
           const std::vector<BindObject>& objects,
           std::vector<MethodIdentity> exemptions);

  // Registers one object's methods in ascending byte order of their names.
  [[nodiscard]] base::Status Add(const BindObject& object);

  DB& db() { return db_; }
  const DB& db() const { return db_; }
  [[nodiscard]] base::Result<std::string> ToJSON() const { return db_.ToJSON(); }

 private:
  DB db_;
  logger::CustomLogger logger_;
  std::vector<MethodIdentity> exemptions_;
};

}  // namespace frelo::binding
