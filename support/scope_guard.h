// Runs a callable when the scope that holds it ends, however it ends, so that
// scratch is released once instead of on every early return. `dismiss()` keeps
// the callable from running (the scratch was handed on).
#pragma once

#include <utility>

template <typename F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F release) : release_(std::move(release)) {}
  ~ScopeGuard() {
    if (active_) release_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  void dismiss() { active_ = false; }

 private:
  F release_;
  bool active_ = true;
};

// `auto guard = scope_exit([&] { ... });`
template <typename F>
ScopeGuard<F> scope_exit(F release) {
  return ScopeGuard<F>(std::move(release));
}
