/*
 * Registers the declared methods of bound objects and finds them again by full name or by number.
 * Bindings filters and sorts each object's declarations, then passes them to DB, which owns the
 * methods and indexes them three ways under one lock. A caller looks up a BoundMethod, decodes
 * JSON with ParseArgs and passes the values to Call; both check the argument count before the
 * typed invoker runs.
 */
#include "shell/binding/binding.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/task.h"

namespace frelo::binding {

namespace internal {
std::string DemangledName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : type.name();
  // The demangler allocates the name with malloc, so it is copied into the string first and then
  // released with free; free accepts null when demangling failed.
  std::free(name);
  return out;
}
}  // namespace internal

base::Json ToJson(const Parameter& p) {
  base::Json j = base::Json::object();
  if (!p.Name.empty())
    j["name"] = p.Name;
  j["type"] = p.TypeName;
  return j;
}

// Empty lists and comments are left out, so a method that takes and returns nothing appears with
// its name alone.
base::Json ToJson(const BoundMethod& m) {
  base::Json j = base::Json::object();
  j["name"] = m.Name;
  if (!m.Inputs.empty())
    j["inputs"] = base::JsonOf(m.Inputs);
  if (!m.Outputs.empty())
    j["outputs"] = base::JsonOf(m.Outputs);
  if (!m.Comments.empty())
    j["comments"] = m.Comments;
  return j;
}

base::Result<std::vector<std::any>> BoundMethod::ParseArgs(std::span<const base::Json> args) const {
  // The invoker indexes the arguments without a bounds check and relies on this test.
  if (args.size() != Inputs.size()) {
    return base::Fail("received " + std::to_string(args.size()) + " arguments to method '" + Name + "', expected " +
                      std::to_string(Inputs.size()));
  }
  return invoker->ParseArgs(args);
}

CallResult BoundMethod::Call(const std::vector<std::any>& args) const {
  if (args.size() != Inputs.size()) {
    return {nullptr, base::Error::New(Name + " takes " + std::to_string(Inputs.size()) + " inputs. Received " +
                                      std::to_string(args.size()))};
  }
  return invoker->Call(Name, args);
}

void DB::AddMethod(const std::string& package,
                   const std::string& record,
                   const std::string& method,
                   BoundMethod bound) {
  base::WriterLock lock(lock_);
  // Each method has its own heap allocation, so growth of the vector leaves the pointers held by
  // the indexes and by callers valid.
  owned_.push_back(std::make_unique<BoundMethod>(std::move(bound)));
  const BoundMethod* m = owned_.back().get();
  // A repeated full name redirects both name indexes to the newer method, while the older one
  // stays owned and keeps its number.
  store_[package][record][method] = m;
  methodMap_[m->Name] = m;
  obfuscatedMethodArray_.push_back({m, m->Name});
}

const BoundMethod* DB::GetMethod(std::string_view full_name) const {
  base::ReaderLock lock(lock_);
  auto it = methodMap_.find(full_name);
  return it == methodMap_.end() ? nullptr : it->second;
}

const BoundMethod* DB::GetObfuscatedMethod(std::int64_t id) const {
  base::ReaderLock lock(lock_);
  // With three methods registered, 0 to 2 are found, while -1 and 3 give nullptr.
  if (id < 0 || static_cast<std::uint64_t>(id) >= obfuscatedMethodArray_.size())
    return nullptr;
  return obfuscatedMethodArray_[static_cast<std::size_t>(id)].method;
}

base::Result<std::string> DB::ToJSON() const {
  base::ReaderLock lock(lock_);
  base::Json packages = base::Json::object();
  for (const auto& [package, records] : store_) {
    base::Json& p = packages[package] = base::Json::object();
    for (const auto& [record, methods] : records) {
      base::Json& r = p[record] = base::Json::object();
      for (const auto& [name, method] : methods)
        r[name] = ToJson(*method);
    }
  }
  return base::JsonMarshal(packages);
}

Bindings::Bindings(const logger::ShellLogger* logger,
                   const std::vector<BindObject>& objects,
                   std::vector<MethodIdentity> exemptions)
    : logger_(logger->Named("Bindings")), exemptions_(std::move(exemptions)) {
  for (const BindObject& object : objects) {
    base::Status st = Add(object);
    if (!st) {
      logger->FatalText("Error during binding: " + st.error().message());
    }
  }
}

base::Status Bindings::Add(const BindObject& object) {
  if (!object.object)
    return base::Fail("cannot bind value to app: not a pointer to a struct.");
  std::string base_name = object.package + "." + object.record;

  std::vector<const MethodDeclaration*> methods;
  for (const MethodDeclaration& d : object.methods) {
    // Exempted methods are dropped before numbering, so they leave no gap: of Announce, Describe
    // and Fail, exempting Describe gives Fail number 1 instead of 2.
    if (std::find(exemptions_.begin(), exemptions_.end(), d.identity) != exemptions_.end())
      continue;
    methods.push_back(&d);
  }
  // The sort fixes the numbers regardless of declaration order; numbering continues across objects
  // in the order they are added. Being stable, it keeps equal names as declared, so the last
  // declared one wins the look-up by name.
  std::stable_sort(methods.begin(), methods.end(),
                   [](const MethodDeclaration* a, const MethodDeclaration* b) { return a->name < b->name; });

  for (const MethodDeclaration* d : methods) {
    BoundMethod m;
    m.Name = base_name + "." + d->name;
    m.Inputs = d->inputs;
    m.Outputs = d->outputs;
    m.invoker = d->invoker;
    logger_.Trace("Adding method {}", m.Name);
    db_.AddMethod(object.package, object.record, d->name, std::move(m));
  }
  return base::Ok();
}

}  // namespace frelo::binding
