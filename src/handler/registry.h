// The one registry of bound methods: a qualified name ("handler.App.GetSetting") maps to a member
// function. Call checks the argument count, decodes each argument into its parameter type and
// answers a JSON result or an error text; argument errors never reach the method. Both the web
// view and the dev host call through here. Bind everything before the first Call; after that the
// registry is read-only and Call is safe from any thread. Each method is bound with whether it
// needs the store: the gate is asked only before those that do.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "handler/json_codec.h"
#include "util/error_text.h"
#include "util/result.h"

namespace tallyglass::handler {

struct Reply {
  Json result;                       // null on failure
  std::optional<std::string> error;  // set on failure
  // With a method's own failure: what caused it, as CauseOf words it. Unset for a call that
  // never reached its method (an unknown name, bad arguments, the store's gate).
  std::optional<std::string> cause = std::nullopt;
  // With every failure: what failure it is, the page's key for its words (ErrorId's name).
  std::string_view error_id = {};

  // A failure that never reached a method, or that its caller words itself.
  static Reply Failure(std::string text, ErrorId id) {
    return Reply{nullptr, std::move(text), std::nullopt, NameOf(id)};
  }
};

// The reply as the page's runtimes read it: {"result": ..., "error": null} on success,
// {"result": null, "error": text, "errorId": id, "cause": cause (when set)} on failure. The fields
// go after those `out` holds already (the window's bridge puts the call's id first).
Json ReplyJson(const Reply& reply, Json out = Json::object());

inline constexpr std::string_view kArgumentErrorPrefix = "error parsing arguments: ";

// Whether a bound method reaches the store. One that never does (the store's own state, the
// version, the update) keeps answering while the store is refused.
enum class StoreUse { Needed, NotNeeded };

class Registry {
 public:
  template <class C, class R, class... Args>
  void Bind(std::string name, C* self, R (C::*method)(Args...), StoreUse use = StoreUse::Needed) {
    methods_[std::move(name)] =
        Method{[self, method](const Json& args) -> Reply {
                 return Invoke<Args...>(args, [&](auto&&... decoded) -> R {
                   return (self->*method)(std::forward<decltype(decoded)>(decoded)...);
                 });
               },
               use};
  }

  // A plain function (a lambda without captures, written +[](...) {...}) under a method's name,
  // for a method that one of the programs answers in its own way.
  template <class R, class... Args>
  void Bind(std::string name, R (*function)(Args...), StoreUse use = StoreUse::Needed) {
    methods_[std::move(name)] =
        Method{[function](const Json& args) -> Reply {
                 return Invoke<Args...>(args, [&](auto&&... decoded) -> R {
                   return function(std::forward<decltype(decoded)>(decoded)...);
                 });
               },
               use};
  }

  // Asked before each call of a method bound as needing the store: an error answers the call,
  // and the method does not run (a program whose database could not be opened keeps its methods
  // off it). The gate must be safe from any thread.
  using Gate = std::function<std::optional<Error>()>;
  void SetGate(Gate gate) { gate_ = std::move(gate); }

  // Runs the method on the calling thread. args must be a JSON array.
  Reply Call(std::string_view name, const Json& args) const;
  // Parses args from JSON text first; text that is not JSON is an argument error.
  Reply Call(std::string_view name, std::string_view args_json) const;

  bool Has(std::string_view name) const { return methods_.contains(name); }
  // Every bound method's qualified name, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, method] : methods_) names.push_back(name);
    return names;
  }
  // Whether the method is bound and runs while the store is refused.
  bool RunsWithoutStore(std::string_view name) const {
    auto it = methods_.find(name);
    return it != methods_.end() && it->second.use == StoreUse::NotNeeded;
  }

 private:
  template <class... Args, class F>
  static Reply Invoke(const Json& args, F&& fn) {
    using R = std::invoke_result_t<F, std::decay_t<Args>...>;
    constexpr size_t n = sizeof...(Args);
    if (args.size() != n) {
      return ArgumentError("expected " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") +
                           ", got " + std::to_string(args.size()));
    }
    std::tuple<std::decay_t<Args>...> decoded;
    std::optional<std::string> failure;
    DecodeAll(args, decoded, failure, std::index_sequence_for<Args...>{});
    if (failure) return ArgumentError(*failure);
    return std::apply(
        [&](auto&... a) -> Reply {
          if constexpr (std::is_void_v<R>) {
            fn(std::move(a)...);
            return Reply{nullptr, std::nullopt};
          } else {
            return Answer(fn(std::move(a)...));
          }
        },
        decoded);
  }

  template <class Tuple, size_t... I>
  static void DecodeAll(const Json& args, Tuple& out, std::optional<std::string>& failure,
                        std::index_sequence<I...>) {
    (DecodeOne<I>(args, out, failure), ...);
  }

  template <size_t I, class Tuple>
  static void DecodeOne(const Json& args, Tuple& out, std::optional<std::string>& failure) {
    if (failure) return;
    using T = std::tuple_element_t<I, Tuple>;
    auto r = ArgDecoder<T>::Decode(args[I]);
    if (!r) {
      failure = "argument " + std::to_string(I + 1) + ": " + r.error().text;
      return;
    }
    std::get<I>(out) = std::move(*r);
  }

  template <class T>
  static Reply Answer(Result<T>&& r) {
    if (!r) return Failed(r.error());
    if constexpr (std::is_void_v<T>) {
      return Reply{nullptr, std::nullopt};
    } else {
      return Reply{Encode(*r), std::nullopt};
    }
  }

  template <class T>
  static Reply Answer(T&& value) {
    return Reply{Encode(value), std::nullopt};
  }

  // A method's own failure; one that no layer named is "other".
  static Reply Failed(const Error& error) {
    return Reply{nullptr, error.text, CauseOf(error.kind),
                 error.id.empty() ? NameOf(ErrorId::Other) : error.id};
  }

  static Reply ArgumentError(const std::string& why) {
    return Reply::Failure(std::string(kArgumentErrorPrefix) + why, ErrorId::Arguments);
  }

  struct Method {
    std::function<Reply(const Json&)> run;
    StoreUse use = StoreUse::Needed;
  };
  std::map<std::string, Method, std::less<>> methods_;
  Gate gate_;
};

}  // namespace tallyglass::handler
